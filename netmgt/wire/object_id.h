// Object identifiers as arrays of 32-bit arcs: dotted-text parsing and the
// limits that SNMP puts on what it can carry.
#ifndef NETMGT_OBJECT_ID_H
#define NETMGT_OBJECT_ID_H

#include <cstddef>
#include <cstdint>

namespace netmgt {

inline constexpr size_t kMaxArcs = 128;

struct ObjectId {
    uint32_t arcs[kMaxArcs];
    size_t count;
};

// An object identifier's content bytes as BER writes them (at most five
// per arc), with its number of arcs: the head of every name under it.
struct EncodedOid {
    uint8_t bytes[kMaxArcs * 5];
    size_t len;
    size_t arcs;
};

// Appends arcs; false (and oid unchanged) when the result would pass kMaxArcs.
bool oid_append(ObjectId* oid, const uint32_t* arcs, size_t count);

// Null when SNMP can carry an object identifier of count arcs that begins
// first.second (only these decide), else why not.
const char* oid_unencodable_reason(uint32_t first, uint32_t second,
                                   size_t count);

enum class DottedText {
    not_dotted,  // not an optional '.' then two or more decimal arcs
    arc_too_big,
    too_many_arcs,
    ok,
};

// Reads text such as "1.3.6.1.2.1.1.5.0" or ".1.3.6".
DottedText oid_parse_dotted(const char* text, ObjectId* out);

// Reads a dotted object identifier that SNMP can carry: null, or why it is
// not one ("not dotted decimal", "fewer than two arcs", ...).
const char* oid_from_text(const char* text, ObjectId* out);

bool oid_equal(const ObjectId& oid, const uint32_t* arcs, size_t count);

}  // namespace netmgt

#endif
