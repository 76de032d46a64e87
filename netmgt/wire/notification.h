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

struct Notification {
    const EncodedOid* enterprise;  // E; snmpTrapOID.0's value is E.0.agent
    uint32_t agent;
    bool has_address;   // the origin is an IPv4 literal, sent as
    uint8_t address[4];  // snmpTrapAddress.0
    int32_t attributes;  // appended so far
    size_t bindings_limit;  // the most binding bytes every message can carry
    size_t bindings_len;
    // Every binding after snmpTrapOID.0: origin, group, priority, the
    // address, then one per attribute.
    uint8_t bindings[kMaxMessageSize];
};

// E encoded once, for the notifications under it.
void encode_enterprise(const ObjectId& enterprise, EncodedOid* out);

// Starts the notification with the trap's own bindings; enterprise must
// outlive it.
Problem notification_start(Notification* n, const EncodedOid& enterprise,
                           const char* origin, int32_t agent,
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
    return notification_add(
        n, AttributeView{record.name, record.type, record.length, record.value});
}

}  // namespace netmgt

#endif
