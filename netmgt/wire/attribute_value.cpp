/*
 * Turns one attribute given by a caller into the name and value of a variable binding.
 * check_attribute_value has to come first: attribute_value reads fixed sizes and drops a string's
 * last byte on the strength of it, and has no way to report an error. The name is worked out apart
 * from the value, either taken from dotted text or built from the type code and the name's bytes.
 * Results can point into the caller's bytes, the scratch or the AttributeName, so those must
 * outlive their use.
 */
#include "wire/attribute_value.h"

#include <cstring>
#include <iterator>

#include "wire/notification.h"

namespace netmgt {

// Copies the bytes because a caller's pointer need not be aligned for uint32_t; they are in host
// byte order.
static uint32_t native_u32(const void* value) {
    uint32_t v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

Problem check_attribute_value(int32_t type, int32_t length, const void* value) {
    // Tested before the cast to size_t below, which would turn a negative length into a huge one.
    if (length < 0) {
        return failure(kErrLength, "negative length");
    }
    // Nothing longer can go in a datagram, and a longer length may not be
    // what the caller's bytes hold: refused before value is read.
    if (static_cast<size_t>(length) > kMaxMessageSize) {
        return failure(kErrLength, "length is larger than a datagram");
    }
    if (length > 0 && value == nullptr) {
        return failure(kErrLength, "no value bytes for a non-zero length");
    }
    switch (type) {
        case kTypeInteger:
        case kTypeEnumeration:
        case kTypeCounter:
        case kTypeGauge:
        case kTypeTimeTicks:
        case kTypeUnixTime:
        case kTypeIpAddress:
        case kTypeFloat:
            if (length != 4) {
                return failure(kErrLength, "length is not 4");
            }
            return {};
        case kTypeCounter64:
            if (length != 8) {
                return failure(kErrLength, "length is not 8");
            }
            return {};
        case kTypeString:
            // The zero test comes first, or value[length - 1] would read before the buffer. "up"
            // must come with length 3.
            if (length == 0 ||
                static_cast<const char*>(value)[length - 1] != '\0') {
                return failure(kErrLength,
                               "character string does not end with the NUL "
                               "its length counts");
            }
            return {};
        case kTypeOctetString:
            return {};
        case kTypeObjectId: {
            if (length % 4 != 0) {
                return failure(kErrLength, "length is not a multiple of 4");
            }
            const size_t count = static_cast<size_t>(length) / 4;
            const auto* arcs = static_cast<const uint8_t*>(value);
            // Only arcs that are present are read; a missing one is passed as 0, and count tells
            // it from a real 0.
            const char* reason = oid_unencodable_reason(
                count > 0 ? native_u32(arcs) : 0,
                count > 1 ? native_u32(arcs + 4) : 0, count);
            if (reason != nullptr) {
                return failure(kErrObjectId, reason);
            }
            return {};
        }
        default:
            return failure(kErrType, "unknown type code");
    }
}

static bool is_own_binding(const ObjectId& name, bool trap_has_address) {
    // snmpTrapAddress.0 is reserved only when the trap carries one; otherwise a caller may bind
    // that name.
    return oid_equal(name, kSysUpTime0, std::size(kSysUpTime0)) ||
           oid_equal(name, kSnmpTrapOid0, std::size(kSnmpTrapOid0)) ||
           (trap_has_address &&
            oid_equal(name, kSnmpTrapAddress0, std::size(kSnmpTrapAddress0)));
}

// Refuses a name that is one of the trap's own bindings.
static Problem check_not_own(const ObjectId& name, bool trap_has_address) {
    if (!is_own_binding(name, trap_has_address)) {
        return {};
    }
    return failure(kErrName,
                   trap_has_address
                       ? "sysUpTime.0, snmpTrapOID.0 and snmpTrapAddress.0 "
                         "are the trap's own bindings"
                       : "sysUpTime.0 and snmpTrapOID.0 are the trap's own "
                         "bindings");
}

Problem binding_name_oid(const char* name, bool trap_has_address,
                         ObjectId* out) {
    if (const char* reason = oid_from_text(name, out)) {
        return failure(kErrName, reason);
    }
    return check_not_own(*out, trap_has_address);
}

Problem attribute_name_oid(size_t enterprise_arcs, const char* name,
                           int32_t type, bool trap_has_address,
                           AttributeName* out) {
    out->under_enterprise = false;
    out->tail = nullptr;
    out->tail_len = 0;
    ObjectId* arcs = &out->arcs;
    switch (oid_parse_dotted(name, arcs)) {
        case DottedText::ok:
            if (const char* reason = oid_unencodable_reason(
                    arcs->arcs[0], arcs->arcs[1], arcs->count)) {
                return failure(kErrName, reason);
            }
            return check_not_own(*arcs, trap_has_address);
        case DottedText::arc_too_big:
            return failure(kErrName, "an arc is above 4294967295");
        case DottedText::too_many_arcs:
            return failure(kErrName, "more than 128 arcs");
        // Only text that is not dotted at all goes on to the table form; dotted text out of range
        // is an error.
        case DottedText::not_dotted:
            break;
    }
    size_t n = 0;
    bool ascii = true;
    for (; name[n] != '\0'; n++) {
        // One byte of 0x80 or more rules out the tail form, since as an arc it takes two bytes in
        // base 128.
        ascii = ascii && static_cast<unsigned char>(name[n]) < 0x80;
    }
    const uint32_t head[] = {2, 1, static_cast<uint32_t>(type),
                             static_cast<uint32_t>(n)};
    // An enterprise of 10 arcs leaves room for 114 name bytes after the four head arcs. The same
    // limit keeps head and name within own_bytes.
    if (enterprise_arcs + std::size(head) + n > kMaxArcs) {
        return failure(kErrName,
                       "name too long for an object identifier of at most "
                       "128 arcs");
    }
    arcs->count = 0;
    out->under_enterprise = true;
    // Type 9 with the name "cpu" gives the bytes 02 01 09 03 63 70 75: tail_len is 7 and arcs
    // stays empty.
    if (ascii && type >= 0 && type < 0x80) {
        // n is below 128 too: the arcs limit above keeps it so.
        for (size_t i = 0; i < std::size(head); i++) {
            out->own_bytes[i] = static_cast<uint8_t>(head[i]);
        }
        std::memcpy(out->own_bytes + std::size(head), name, n);
        // Points into out itself, so a copy of the AttributeName still refers to the original's
        // bytes.
        out->tail = out->own_bytes;
        out->tail_len = std::size(head) + n;
        return {};
    }
    oid_append(arcs, head, std::size(head));
    for (size_t i = 0; i < n; i++) {
        // The cast keeps byte 0xE9 as arc 233; through a signed char it would become a huge arc.
        arcs->arcs[arcs->count++] = static_cast<unsigned char>(name[i]);
    }
    return {};
}

// The float as net-snmp and pysnmp carry it: an Opaque that wraps the
// extension tag 9F 78, length 4 and the IEEE 754 single in network order.
static BindingValue opaque_float(uint32_t bits, AttributeScratch* scratch) {
    // Shifts give network order on any host: 1.0 is 0x3F800000 and becomes 9F 78 04 3F 80 00 00.
    const uint8_t wrapped[7] = {0x9F,
                                0x78,
                                0x04,
                                static_cast<uint8_t>(bits >> 24),
                                static_cast<uint8_t>(bits >> 16),
                                static_cast<uint8_t>(bits >> 8),
                                static_cast<uint8_t>(bits)};
    std::memcpy(scratch->opaque, wrapped, sizeof wrapped);
    return octets_value(kTagOpaque, scratch->opaque, sizeof wrapped);
}

// A Counter64 as the shortest unsigned content: a leading 0 keeps a value
// with its top bit set from reading as negative.
static BindingValue counter64_value(const void* value,
                                    AttributeScratch* scratch) {
    uint64_t v;
    std::memcpy(&v, value, sizeof v);
    size_t n = 1;
    // The n < 8 test also keeps the shift below 64, where it would be undefined. Zero still takes
    // one byte.
    while (n < 8 && (v >> (8 * n)) != 0) {
        n++;
    }
    // 0x80 fits one byte but has its top bit set, so 00 80 is sent; 2^63 and above fill all nine
    // scratch bytes.
    const bool pad = ((v >> (8 * (n - 1))) & 0x80) != 0;
    uint8_t* out = scratch->counter64;
    if (pad) {
        *out++ = 0;
    }
    for (size_t i = n; i > 0; i--) {
        *out++ = static_cast<uint8_t>(v >> (8 * (i - 1)));
    }
    return octets_value(kTagCounter64, scratch->counter64, n + (pad ? 1 : 0));
}

BindingValue attribute_value(int32_t type, const void* value, size_t length,
                             AttributeScratch* scratch) {
    switch (type) {
        case kTypeInteger:
        case kTypeEnumeration:
            // The cast makes 0xFFFFFFFF -1 here, while the unsigned types below pass on
            // 4294967295.
            return integer_value(kTagInteger,
                                 static_cast<int32_t>(native_u32(value)));
        case kTypeCounter:
            return integer_value(kTagCounter32, native_u32(value));
        case kTypeGauge:
        case kTypeUnixTime:
            return integer_value(kTagGauge32, native_u32(value));
        case kTypeTimeTicks:
            return integer_value(kTagTimeTicks, native_u32(value));
        case kTypeIpAddress:
            return octets_value(kTagIpAddress, value, 4);
        case kTypeString:
            // The NUL that the check insisted on is not sent: "up" with length 3 gives two octets.
            return octets_value(kTagOctetString, value, length - 1);
        case kTypeObjectId:
            // Copied so that the arcs can be read as aligned uint32_t values.
            std::memcpy(scratch->arcs, value, length);
            return object_id_value(
                OidParts{nullptr, 0, scratch->arcs, length / 4});
        case kTypeFloat:
            return opaque_float(native_u32(value), scratch);
        case kTypeOctetString:
        default:
            break;
    }
    // Past the switch, which stays as it was for the 32-bit types.
    if (type == kTypeCounter64) {
        return counter64_value(value, scratch);
    }
    return octets_value(kTagOctetString, value, length);
}

}  // namespace netmgt
