/*
 * Checks attributes, derives their binding names and encodes SNMPv2c traps through a BerWriter. A
 * value must have passed check_attribute_value before put_varbind_attribute encodes it, because
 * the encoder trusts type and length. The encoded bindings then go as raw bytes to
 * put_trap_message, which wraps them in the PDU and the message, and trap_message_max_size gives
 * an upper bound for the result. Nested elements share one pattern: ber_begin returns a mark, the
 * content is written, and ber_end closes the element with that mark.
 */
#include "trap_message.h"

#include <cstring>
#include <iterator>

#include "netmgt.h"

namespace netmgt {

// Copies the bytes because value need not be aligned for a uint32_t. They are taken in host byte
// order.
static uint32_t native_u32(const void* value) {
    uint32_t v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// The two length tests come before the switch, so a case may read value whenever length is above
// 0. A null value with length 0 gets past them, so each case has to settle that without reading.
AttributeProblem check_attribute_value(int32_t type, int32_t length,
                                       const void* value) {
    if (length < 0) {
        return {NETMGT_ERR_LENGTH, "negative length"};
    }
    if (length > 0 && value == nullptr) {
        return {NETMGT_ERR_LENGTH, "no value bytes for a non-zero length"};
    }
    switch (type) {
        case NETMGT_INTEGER:
        case NETMGT_ENUMERATION:
        case NETMGT_COUNTER:
        case NETMGT_GAUGE:
        case NETMGT_TIMETICKS:
        case NETMGT_UNIX_TIME:
        case NETMGT_IP_ADDRESS:
        case NETMGT_FLOAT:
            if (length != 4) {
                return {NETMGT_ERR_LENGTH, "length is not 4"};
            }
            return {NETMGT_OK, nullptr};
        case NETMGT_STRING:
            // Zero is tested first, or length - 1 would index before the value. The text "abc" has
            // to come with length 4.
            if (length == 0 ||
                static_cast<const char*>(value)[length - 1] != '\0') {
                return {NETMGT_ERR_LENGTH,
                        "character string does not end with the NUL its "
                        "length counts"};
            }
            return {NETMGT_OK, nullptr};
        case NETMGT_OCTET_STRING:
            return {NETMGT_OK, nullptr};
        case NETMGT_OBJECT_ID: {
            if (length % 4 != 0) {
                return {NETMGT_ERR_LENGTH, "length is not a multiple of 4"};
            }
            const size_t count = static_cast<size_t>(length) / 4;
            const auto* arcs = static_cast<const uint8_t*>(value);
            // Arcs that are not there are passed as 0, so nothing beyond the value is read: with
            // length 4, count is 1 and the second arc goes in as 0.
            const char* reason = oid_unencodable_reason(
                count > 0 ? native_u32(arcs) : 0,
                count > 1 ? native_u32(arcs + 4) : 0, count);
            if (reason != nullptr) {
                return {NETMGT_ERR_OBJECT_ID, reason};
            }
            return {NETMGT_OK, nullptr};
        }
        default:
            return {NETMGT_ERR_TYPE, "unknown type code"};
    }
}

AttributeProblem attribute_name_oid(const uint32_t* enterprise,
                                    size_t enterprise_count, const char* name,
                                    int32_t type, ObjectId* out) {
    switch (oid_parse_dotted(name, out)) {
        case DottedText::ok:
            if (const char* reason = oid_unencodable_reason(
                    out->arcs[0], out->arcs[1], out->count)) {
                return {NETMGT_ERR_NAME, reason};
            }
            if (oid_equal(*out, kSysUpTime0, std::size(kSysUpTime0)) ||
                oid_equal(*out, kSnmpTrapOid0, std::size(kSnmpTrapOid0))) {
                return {NETMGT_ERR_NAME,
                        "sysUpTime.0 and snmpTrapOID.0 are the trap's own "
                        "bindings"};
            }
            return {NETMGT_OK, nullptr};
        case DottedText::arc_too_big:
            return {NETMGT_ERR_NAME, "an arc is above 4294967295"};
        case DottedText::too_many_arcs:
            return {NETMGT_ERR_NAME, "more than 128 arcs"};
        case DottedText::not_dotted:
            break;
    }
    size_t n = std::strlen(name);
    // The length arc goes before the bytes, so no name's identifier is the beginning of another's
    // of the same type. The name "ab" under type t becomes enterprise.2.t.2.97.98.
    const uint32_t head[] = {2, static_cast<uint32_t>(type),
                             static_cast<uint32_t>(n)};
    out->count = 0;
    // Testing n alone first keeps out->count + n from wrapping. The last test makes room for the
    // loop below, which does not check again: a 7-arc enterprise and the 3 head arcs leave 118
    // bytes for the name.
    if (n > kMaxArcs || !oid_append(out, enterprise, enterprise_count) ||
        !oid_append(out, head, std::size(head)) || out->count + n > kMaxArcs) {
        return {NETMGT_ERR_NAME,
                "name too long for an object identifier of "
                "at most 128 arcs"};
    }
    for (size_t i = 0; i < n; i++) {
        // Without the cast, a byte above 127 would be sign-extended where char is signed: 0xE9 has
        // to give arc 233, not 4294967273.
        out->arcs[out->count++] = static_cast<unsigned char>(name[i]);
    }
    return {NETMGT_OK, nullptr};
}

// Opens the SEQUENCE and writes the name. The caller must add exactly one value and then close the
// element with the returned mark.
static size_t varbind_begin(BerWriter* w, const uint32_t* name, size_t count) {
    size_t mark = ber_begin(w, kTagSequence);
    ber_put_object_id(w, name, count);
    return mark;
}

// The 64-bit value holds both signed 32-bit integers and the full unsigned range, so 4294967295
// stays positive.
void put_varbind_integer(BerWriter* w, const uint32_t* name, size_t count,
                         uint8_t tag, int64_t value) {
    size_t mark = varbind_begin(w, name, count);
    ber_put_integer(w, tag, value);
    ber_end(w, mark);
}

void put_varbind_octets(BerWriter* w, const uint32_t* name, size_t count,
                        uint8_t tag, const void* bytes, size_t n) {
    size_t mark = varbind_begin(w, name, count);
    ber_put_octets(w, tag, bytes, n);
    ber_end(w, mark);
}

void put_varbind_object_id(BerWriter* w, const uint32_t* name, size_t count,
                           const uint32_t* arcs, size_t arc_count) {
    size_t mark = varbind_begin(w, name, count);
    ber_put_object_id(w, arcs, arc_count);
    ber_end(w, mark);
}

// The float as net-snmp and pysnmp carry it: an Opaque that wraps the
// extension tag 9F 78, length 4 and the IEEE 754 single in network order.
static void put_opaque_float(BerWriter* w, uint32_t bits) {
    // Shifting gives network order whatever the host's byte order: 1.0 has the bits 3F800000 and
    // becomes 9F 78 04 3F 80 00 00.
    const uint8_t wrapped[7] = {0x9F,
                                0x78,
                                0x04,
                                static_cast<uint8_t>(bits >> 24),
                                static_cast<uint8_t>(bits >> 16),
                                static_cast<uint8_t>(bits >> 8),
                                static_cast<uint8_t>(bits)};
    ber_put_octets(w, kTagOpaque, wrapped, sizeof wrapped);
}

// Nothing is checked again here. A type the switch does not know would leave a binding with a name
// and no value.
void put_varbind_attribute(BerWriter* w, const ObjectId& name, int32_t type,
                           const void* value, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(value);
    size_t mark = varbind_begin(w, name.arcs, name.count);
    switch (type) {
        case NETMGT_INTEGER:
        case NETMGT_ENUMERATION:
            // The cast brings back the sign: four FF bytes are sent as -1, whereas the counter
            // below sends them as 4294967295.
            ber_put_integer(w, kTagInteger,
                            static_cast<int32_t>(native_u32(bytes)));
            break;
        case NETMGT_COUNTER:
            ber_put_integer(w, kTagCounter32, native_u32(bytes));
            break;
        case NETMGT_GAUGE:
        case NETMGT_UNIX_TIME:
            ber_put_integer(w, kTagGauge32, native_u32(bytes));
            break;
        case NETMGT_TIMETICKS:
            ber_put_integer(w, kTagTimeTicks, native_u32(bytes));
            break;
        case NETMGT_IP_ADDRESS:
            // Copied as they stand, not through native_u32, so the caller's four bytes must
            // already be in network order: C0 00 02 09 is 192.0.2.9.
            ber_put_octets(w, kTagIpAddress, bytes, 4);
            break;
        case NETMGT_STRING:
            // The NUL is counted in length but not sent. An accepted string has a length of at
            // least 1, so this cannot wrap.
            ber_put_octets(w, kTagOctetString, bytes, length - 1);
            break;
        case NETMGT_OCTET_STRING:
            ber_put_octets(w, kTagOctetString, bytes, length);
            break;
        case NETMGT_OBJECT_ID: {
            uint32_t arcs[kMaxArcs];
            size_t count = length / 4;
            // Copied so that the arcs are aligned wherever value points. The array takes at most
            // kMaxArcs arcs, four bytes each.
            std::memcpy(arcs, bytes, length);
            ber_put_object_id(w, arcs, count);
            break;
        }
        case NETMGT_FLOAT:
            put_opaque_float(w, native_u32(bytes));
            break;
        default:
            break;
    }
    ber_end(w, mark);
}

void put_trap_message(BerWriter* w, const TrapHeader& header,
                      const uint8_t* bindings, size_t bindings_len) {
    size_t message = ber_begin(w, kTagSequence);
    ber_put_integer(w, kTagInteger, 1);  // version-2c
    ber_put_octets(w, kTagOctetString, header.community, header.community_len);
    size_t pdu = ber_begin(w, kTagTrapV2);
    ber_put_integer(w, kTagInteger, header.request_id);
    ber_put_integer(w, kTagInteger, 0);  // error-status
    ber_put_integer(w, kTagInteger, 0);  // error-index
    size_t list = ber_begin(w, kTagSequence);
    put_varbind_integer(w, kSysUpTime0, std::size(kSysUpTime0), kTagTimeTicks,
                        header.uptime);
    // An SNMPv2 trap carries snmpTrapOID.0 as its second binding. It is not added here, so the
    // caller's bindings must begin with it.
    ber_put_raw(w, bindings, bindings_len);
    // An outer length counts the whole inner element, header included, so the marks are closed
    // from the inside out.
    ber_end(w, list);
    ber_end(w, pdu);
    ber_end(w, message);
}

// Encodes the largest uptime and request-id into scratch to learn their sizes, then adds up the
// elements from the inside out, nested as put_trap_message writes them. With one-byte lengths, a
// 6-byte community and no bindings, the list takes 21 bytes, the PDU 35 and the message 48.
size_t trap_message_max_size(size_t community_len, size_t bindings_len) {
    uint8_t scratch[32];
    BerWriter w = ber_writer(scratch, sizeof scratch);
    // BER integers are signed, so UINT32_MAX needs a leading zero byte and takes five content
    // bytes, the most an uptime can.
    put_varbind_integer(&w, kSysUpTime0, std::size(kSysUpTime0), kTagTimeTicks,
                        UINT32_MAX);
    size_t uptime = w.len;
    w = ber_writer(scratch, sizeof scratch);
    // Takes four content bytes, the same as INT32_MIN, so a negative request-id needs no more.
    ber_put_integer(&w, kTagInteger, INT32_MAX);
    size_t request_id = w.len;
    size_t small_integer = ber_element_size(1);  // version, error fields
    size_t list = ber_element_size(uptime + bindings_len);
    size_t pdu = ber_element_size(request_id + 2 * small_integer + list);
    return ber_element_size(small_integer + ber_element_size(community_len) +
                            pdu);
}

}  // namespace netmgt
