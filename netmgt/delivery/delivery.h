// Delivery of one notification to every receiver of a destination: traps
// are sent once to each; informs are sent again until each receiver
// acknowledges, or gives up, or the caller's time-out passes.  Receivers
// are served together, so the whole send is bounded by one time-out, not by
// their sum.
#ifndef NETMGT_DELIVERY_H
#define NETMGT_DELIVERY_H

#include <cstddef>
#include <cstdint>

#include "base/problem.h"
#include "config/settings.h"
#include "transport/resolve.h"
#include "wire/notification.h"

namespace netmgt {

struct UsmSession;

struct Receiver {
    Address address;
    char shown[600];  // the destination text as messages show it
    uint8_t community[kMaxCommunity];
    size_t community_len;
};

struct DeliveryPlan {
    SnmpVersion version;
    Notify notify;
    int64_t timeout_ms;  // informs: between copies
    int32_t retries;     // informs: copies after the first
    bool acknowledge_any;
    UsmSession* usm;  // version 3
    size_t count;
    Receiver receivers[kMaxAddresses];
};

// Sends n as the plan says, all within timeout_ms.  On failure the reason
// is written to error (cap bytes), one line naming each receiver that
// failed and why; code NETMGT_ERR_UNACKNOWLEDGED for informs that were not
// acknowledged, NETMGT_ERR_SOCKET or NETMGT_ERR_TIMEOUT for traps that
// could not be sent.
Problem deliver(const DeliveryPlan& plan, const Notification& n,
                int64_t timeout_ms, char* error, size_t cap);

}  // namespace netmgt

#endif
