// The SNMPv2c trap message: variable bindings and the message around them,
// encoded with the BER writer.  Pure: no I/O, no globals.
#ifndef NETMGT_TRAP_MESSAGE_H
#define NETMGT_TRAP_MESSAGE_H

#include <cstddef>
#include <cstdint>

#include "ber.h"
#include "object_id.h"

namespace netmgt {

// The largest UDP payload over IPv4.
inline constexpr size_t kMaxMessageSize = 65507;

inline constexpr uint32_t kSysUpTime0[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
inline constexpr uint32_t kSnmpTrapOid0[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
inline constexpr uint32_t kSnmpTrapAddress0[] = {1, 3, 6, 1, 6, 3, 18, 1, 3, 0};

// What is wrong with an attribute; code is NETMGT_OK when nothing is.
struct AttributeProblem {
    int32_t code;
    const char* reason;
};

// Checks the type code, that length fits the type, and for object
// identifiers that SNMP can carry the arcs.
AttributeProblem check_attribute_value(int32_t type, int32_t length,
                                       const void* value);

// The binding name of an attribute under enterprise: a dotted-decimal name
// is used as it stands, any other name becomes enterprise.2.type.N.bytes.
AttributeProblem attribute_name_oid(const uint32_t* enterprise,
                                    size_t enterprise_count, const char* name,
                                    int32_t type, ObjectId* out);

// SEQUENCE { name, value } with each kind of value.
void put_varbind_integer(BerWriter* w, const uint32_t* name, size_t count,
                         uint8_t tag, int64_t value);
void put_varbind_octets(BerWriter* w, const uint32_t* name, size_t count,
                        uint8_t tag, const void* bytes, size_t n);
void put_varbind_object_id(BerWriter* w, const uint32_t* name, size_t count,
                           const uint32_t* arcs, size_t arc_count);

// An attribute that check_attribute_value accepted.
void put_varbind_attribute(BerWriter* w, const ObjectId& name, int32_t type,
                           const void* value, size_t length);

struct TrapHeader {
    const uint8_t* community;
    size_t community_len;
    int32_t request_id;
    uint32_t uptime;  // hundredths of a second
};

// The whole message: version 1 (SNMPv2c), the community, and an
// SNMPv2-Trap-PDU whose bindings are sysUpTime.0 then the given bindings.
void put_trap_message(BerWriter* w, const TrapHeader& header,
                      const uint8_t* bindings, size_t bindings_len);

// The most bytes put_trap_message can take, whatever the request-id and
// uptime are.
size_t trap_message_max_size(size_t community_len, size_t bindings_len);

}  // namespace netmgt

#endif
