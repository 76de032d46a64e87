// The transport: one datagram to one address.
#ifndef NETMGT_UDP_SEND_H
#define NETMGT_UDP_SEND_H

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace netmgt {

struct UdpSendResult {
    const char* failed_call;  // null on success
    int sys_errno;            // ETIMEDOUT when the socket never took it
};

// Sends data as one datagram to addr, waiting at most timeout_ms while the
// socket has no room for it.  Success means the whole datagram was taken.
UdpSendResult udp_send(const sockaddr_storage& addr, socklen_t addr_len,
                       const uint8_t* data, size_t n, int64_t timeout_ms);

}  // namespace netmgt

#endif
