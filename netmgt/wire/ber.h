// BER encoding (X.690, definite lengths) into a caller's fixed buffer.
// Pure: no I/O, no globals, no allocation.  Every element is written
// forward, its length first: the size functions give what the writers will
// write, so a caller knows each length before it writes the header.  Once a
// write does not fit, the writer is marked overflowed and ignores every
// later write.
#ifndef NETMGT_BER_H
#define NETMGT_BER_H

#include <cstddef>
#include <cstdint>

namespace netmgt {

struct BerWriter {
    uint8_t* buf;
    size_t cap;
    size_t len;
    bool overflow;
};

enum : uint8_t {
    kTagInteger = 0x02,
    kTagOctetString = 0x04,
    kTagNull = 0x05,
    kTagObjectId = 0x06,
    kTagSequence = 0x30,
    kTagIpAddress = 0x40,
    kTagCounter32 = 0x41,
    kTagGauge32 = 0x42,  // also Unsigned32
    kTagTimeTicks = 0x43,
    kTagOpaque = 0x44,
};

BerWriter ber_writer(uint8_t* buf, size_t cap);

// Bytes that the length octets for a content of n bytes take.
size_t ber_length_size(size_t n);

// Bytes that a whole element with content of n bytes and a one-byte tag takes.
size_t ber_element_size(size_t n);

// Whole-element sizes of what the writers below write.
size_t ber_integer_size(int64_t value);
size_t ber_object_id_size(const uint32_t* arcs, size_t count);

void ber_put_raw(BerWriter* w, const void* bytes, size_t n);
void ber_put_length(BerWriter* w, size_t n);

// The tag and length of an element whose content of n bytes follows.
void ber_put_header(BerWriter* w, uint8_t tag, size_t n);

// The shortest two's-complement content for value: serves INTEGER and every
// unsigned application type (Counter32, Gauge32, TimeTicks, Unsigned32).
void ber_put_integer(BerWriter* w, uint8_t tag, int64_t value);

void ber_put_octets(BerWriter* w, uint8_t tag, const void* bytes, size_t n);

// arcs must hold at least two arcs, the first at most 2; the first two are
// packed into one subidentifier as 40 * first + second.
void ber_put_object_id(BerWriter* w, const uint32_t* arcs, size_t count);

}  // namespace netmgt

#endif
