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
    kTagCounter64 = 0x46,
};

BerWriter ber_writer(uint8_t* buf, size_t cap);

// Bytes that the length octets for a content of n bytes take.  Inline, as
// the header writer's short case below: every element of every message
// asks, and most are short.
inline size_t ber_length_size(size_t n) {
    if (n < 0x80) {
        return 1;
    }
    size_t size = 1;
    for (size_t rest = n; rest != 0; rest >>= 8) {
        size++;
    }
    return size;
}

// Bytes that a whole element with content of n bytes and a one-byte tag takes.
inline size_t ber_element_size(size_t n) { return 1 + ber_length_size(n) + n; }

// Whole-element sizes of what the writers below write.
size_t ber_integer_size(int64_t value);
size_t ber_object_id_size(const uint32_t* arcs, size_t count);

void ber_put_raw(BerWriter* w, const void* bytes, size_t n);
void ber_put_length(BerWriter* w, size_t n);

// The tag and length of a long element, or of any once the writer is
// short of room; ber_put_header's other case.
void ber_put_long_header(BerWriter* w, uint8_t tag, size_t n);

// The tag and length of an element whose content of n bytes follows.
inline void ber_put_header(BerWriter* w, uint8_t tag, size_t n) {
    if (n < 0x80 && !w->overflow && w->cap - w->len >= 2) {
        w->buf[w->len] = tag;
        w->buf[w->len + 1] = static_cast<uint8_t>(n);
        w->len += 2;
        return;
    }
    ber_put_long_header(w, tag, n);
}

// The shortest two's-complement content for value: serves INTEGER and every
// unsigned application type (Counter32, Gauge32, TimeTicks, Unsigned32).
void ber_put_integer(BerWriter* w, uint8_t tag, int64_t value);

void ber_put_octets(BerWriter* w, uint8_t tag, const void* bytes, size_t n);

// arcs must hold at least two arcs, the first at most 2; the first two are
// packed into one subidentifier as 40 * first + second.
void ber_put_object_id(BerWriter* w, const uint32_t* arcs, size_t count);

// An object identifier in parts: head, the content bytes of its leading
// arcs as ber_put_object_id writes them (its first two arcs among them),
// then the arcs after them, then tail, content bytes of arcs that follow
// those.  With no head, arcs is the whole identifier (and tail follows it).
// Names under one enterprise share its head, encoded once; a name's own
// bytes, each an arc below 128, are their own encoding.
struct OidParts {
    const uint8_t* head;
    size_t head_len;
    const uint32_t* arcs;
    size_t count;
    const uint8_t* tail = nullptr;
    size_t tail_len = 0;
};

// The content of a constant object identifier whose arcs after the first
// two are each below 128, worked out when compiling: one byte per arc.
template <size_t N>
struct ConstantOid {
    uint8_t bytes[N - 1];
};

// Not constexpr: reached while compiling, it stops the compilation.
void constant_oid_arc_too_large();

template <size_t N>
constexpr ConstantOid<N> constant_oid(const uint32_t (&arcs)[N]) {
    static_assert(N >= 2);
    ConstantOid<N> oid{};
    const uint32_t first = arcs[0] * 40 + arcs[1];
    if (first >= 0x80) {
        constant_oid_arc_too_large();
    }
    oid.bytes[0] = static_cast<uint8_t>(first);
    for (size_t i = 2; i < N; i++) {
        if (arcs[i] >= 0x80) {
            constant_oid_arc_too_large();
        }
        oid.bytes[i - 1] = static_cast<uint8_t>(arcs[i]);
    }
    return oid;
}

// Bytes of its content (no tag, no length).
size_t ber_oid_content_size(const OidParts& oid);

// The whole element, given its content size from ber_oid_content_size.
void ber_put_oid(BerWriter* w, const OidParts& oid, size_t content_size);

// The content bytes of arcs (at least two) into out; their number, or 0
// when they do not fit in cap.
size_t ber_encode_object_id(const uint32_t* arcs, size_t count, uint8_t* out,
                            size_t cap);

}  // namespace netmgt

#endif
