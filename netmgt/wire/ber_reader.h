// Strict BER reading (X.690) of what arrives from the network.  A reader is
// a view of bytes not yet read; each read takes one element of an expected
// tag off its front.  Pure: no I/O, no globals, no allocation.
//
// Every read returns false and leaves the view as it was on anything
// malformed: a tag other than the one expected, a tag of more than one byte,
// an indefinite length, a length of more than 4 length octets, a length past
// the bytes that remain.  Long-form lengths need not be the shortest (BER
// allows either form); integers must be (X.690 8.3.2), as must object
// identifier subidentifiers.
#ifndef NETMGT_BER_READER_H
#define NETMGT_BER_READER_H

#include <cstddef>
#include <cstdint>

#include "wire/object_id.h"

namespace netmgt {

struct BerReader {
    const uint8_t* data;
    size_t len;
};

inline BerReader ber_reader(const uint8_t* data, size_t len) {
    return BerReader{data, len};
}

inline bool ber_at_end(const BerReader& r) { return r.len == 0; }

// The tag of the next element, without reading it; false at the end.
bool ber_peek_tag(const BerReader& r, uint8_t* tag);

// Any element: its tag and a view of its content.
bool ber_read_any(BerReader* r, uint8_t* tag, BerReader* content);

// An element of the given tag: a view of its content.
bool ber_read_element(BerReader* r, uint8_t tag, BerReader* content);

// OCTET STRING: a view of its bytes.
bool ber_read_octet_string(BerReader* r, BerReader* bytes);

// An INTEGER (or an implicitly tagged one) from -2^31 to 2^31-1.
bool ber_read_int32(BerReader* r, uint8_t tag, int32_t* value);

// Counter32, Gauge32/Unsigned32, TimeTicks: from 0 to 2^32-1, so 2^31 and
// above take five content bytes, the first zero.
bool ber_read_uint32(BerReader* r, uint8_t tag, uint32_t* value);

// OBJECT IDENTIFIER: the first subidentifier gives the first two arcs; at
// most kMaxArcs arcs, each below 2^32.  *out is unspecified after a failure.
bool ber_read_object_id(BerReader* r, ObjectId* out);

}  // namespace netmgt

#endif
