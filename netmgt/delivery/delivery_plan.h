// What a start decides before anything is sent, from the configuration file
// and the destination text: the receivers and their addresses, how each is
// notified, the enterprise identifier and, for SNMPv3, the user's keys.
#ifndef NETMGT_DELIVERY_PLAN_H
#define NETMGT_DELIVERY_PLAN_H

#include <cstddef>
#include <cstdint>

#include "base/problem.h"
#include "delivery/delivery.h"
#include "usm/usm_session.h"
#include "wire/notification.h"
#include "wire/object_id.h"

namespace netmgt {

// Reads the configuration file, takes the block the destination text names
// (else the text itself with the "*" block's settings), parses and resolves
// every receiver within look_up_ms and, for SNMPv3, prepares usm.  On
// failure the reason is one line in error (cap bytes).  The file's secrets
// are wiped however it ends.
Problem plan_delivery(const char* destination, int64_t look_up_ms,
                      DeliveryPlan* plan, UsmSession* usm,
                      ObjectId* enterprise, char* error, size_t cap);

// The most binding bytes that every receiver's message can carry.
size_t plan_bindings_limit(const DeliveryPlan& plan, const UsmSession& usm,
                           const Notification& n);

}  // namespace netmgt

#endif
