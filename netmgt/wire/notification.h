// The notification a process sends: the trap's own bindings and the
// caller's attributes, encoded once and wrapped later in each receiver's
// message (message.h).  Pure: no I/O, no globals.
#ifndef NETMGT_NOTIFICATION_H
#define NETMGT_NOTIFICATION_H

#include <cstddef>
#include <cstdint>

#include "base/problem.h"
#include "wire/attribute_view.h"
#include "wire/object_id.h"
#include "wire/protocol.h"

namespace netmgt {

inline constexpr uint32_t kSysUpTime0[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
inline constexpr uint32_t kSnmpTrapOid0[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
inline constexpr uint32_t kSnmpTrapAddress0[] = {1, 3, 6, 1, 6, 3, 18, 1, 3, 0};
inline constexpr uint32_t kSnmpTrapEnterprise0[] = {1, 3, 6, 1, 6, 3,
                                                    1, 1, 4, 3, 0};

// A notification named by its own OID instead of E.0.agent: snmpTrapOID.0's
// value, and the SNMPv1 Trap-PDU fields RFC 3584 section 3.2 maps it to.
struct NotificationId {
    ObjectId oid;
    EncodedOid encoded;     // snmpTrapOID.0's value
    EncodedOid enterprise;  // SNMPv1
    uint32_t generic_trap;
    uint32_t specific_trap;
};

// Fills id for oid (checked by the caller: SNMP can carry it).  A standard
// trap under snmpTraps takes enterprise_override as its SNMPv1 enterprise
// when that is not null, else snmpTraps.  False when the SNMPv1 enterprise
// that RFC 3584 derives would have fewer than two arcs (id->enterprise is
// then empty).
bool notification_id_make(const ObjectId& oid,
                          const ObjectId* enterprise_override,
                          NotificationId* id);

// Whether oid is one of the six standard traps, whose SNMPv1 enterprise a
// snmpTrapEnterprise.0 binding may give.
bool is_standard_trap(const ObjectId& oid);

struct Notification {
    const EncodedOid* enterprise;  // E; snmpTrapOID.0's value is E.0.agent
    uint32_t agent;
    bool named;  // by id, else E.0.agent
    NotificationId id;
    bool has_address;       // the origin is an IPv4 literal, sent as
    uint8_t address[4];     // snmpTrapAddress.0
    int32_t attributes;     // appended so far
    size_t bindings_limit;  // the most binding bytes every message can carry
    size_t bindings_len;
    // Every binding after snmpTrapOID.0: origin, group, priority, the
    // address, then one per attribute.  Named by id: the caller's bindings,
    // then origin, group and priority where given, the address, then the
    // attributes.
    uint8_t bindings[kMaxMessageSize];
};

// E encoded once, for the notifications under it.
void encode_enterprise(const ObjectId& enterprise, EncodedOid* out);

// Starts the notification with the trap's own bindings; enterprise must
// outlive it.
Problem notification_start(Notification* n, const EncodedOid& enterprise,
                           const char* origin, int32_t agent, const char* group,
                           int32_t priority);

// Starts a notification named by n->id, which the caller fills (before or
// after), with no bindings yet; origin may be null.
void notification_start_named(Notification* n, const EncodedOid& enterprise,
                              const char* origin);

// Appends the trap's own E.1 bindings that are given (origin and group not
// null, priority not 0) and snmpTrapAddress.0 when the origin is an IPv4
// literal, as a notification named by its OID carries them.
Problem notification_add_own(Notification* n, const char* origin,
                             const char* group, int32_t priority);

// Limits the binding bytes to what every receiver's message can carry
// (largest_bindings_len); code kErrTooBig when the trap's own
// bindings already pass it.
Problem notification_limit(Notification* n, size_t bindings_limit);

// Appends one attribute, or leaves the notification as it was.
Problem notification_add(Notification* n, const AttributeView& record);

// The same for a record of the C interface (an AttributeRecord): any type
// with its four fields.
template <typename Record>
Problem notification_add(Notification* n, const Record& record) {
    return notification_add(n, AttributeView{record.name, record.type,
                                             record.length, record.value});
}

// Appends one binding named by the dotted OID of record.name, or leaves the
// notification as it was.  A binding the library writes itself is refused.
Problem notification_bind(Notification* n, const AttributeView& record);

// The same for a record of the C interface.
template <typename Record>
Problem notification_bind(Notification* n, const Record& record) {
    return notification_bind(n, AttributeView{record.name, record.type,
                                              record.length, record.value});
}

}  // namespace netmgt

#endif
