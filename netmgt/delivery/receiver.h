// One receiver of a session's destination: where it is, the socket
// connected to it, its community, what is known of its SNMPv3 engine, and
// the informs to it in flight.
#ifndef NETMGT_DELIVERY_RECEIVER_H
#define NETMGT_DELIVERY_RECEIVER_H

#include <cstddef>
#include <cstdint>

#include "base/deadline.h"
#include "transport/resolve.h"
#include "transport/udp_transport.h"
#include "usm/usm_exchange.h"
#include "usm/usm_peer.h"

namespace netmgt {

struct Job;

// Informs in flight to one receiver at once: enough to keep a receiver on
// a fast link busy, few enough not to overrun its socket's buffer.
inline constexpr size_t kInformWindow = 64;

// One inform to one receiver: the step it is at and its copies.
struct Exchange {
    Job* job;  // null: the slot is free
    int32_t request_id;
    int32_t attempts;  // copies of the current step
    int64_t step_started_ms;
    Deadline next_copy;
    UsmStep usm;  // SNMPv3
};

struct Receiver {
    Address address;
    UdpSocket socket;    // -1 until it opens
    int socket_errno;    // why it did not, for the next send to say
    char shown[600];     // the destination text as messages show it
    char where[64];      // its address and port, as messages show them
    uint8_t* community;  // in secret storage
    size_t community_len;
    UsmPeer peer;         // SNMPv3
    Exchange* exchanges;  // kInformWindow slots, from the first inform on
    size_t in_flight;
};

}  // namespace netmgt

#endif
