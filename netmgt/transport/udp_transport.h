// The transport: UDP sockets, each connected to one receiver, so that the
// kernel passes up only that receiver's datagrams and reports its ICMP
// port-unreachable as ECONNREFUSED.  Every wait is bounded by a deadline.
#ifndef NETMGT_UDP_TRANSPORT_H
#define NETMGT_UDP_TRANSPORT_H

#include <cstddef>
#include <cstdint>

#include "base/deadline.h"
#include "base/problem.h"
#include "transport/resolve.h"

namespace netmgt {

// A problem's reason names the system call that failed ("socket",
// "connect", "send", "recv", "poll"); sys_errno says why.  A deadline that
// passes gives sys_errno ETIMEDOUT.
struct UdpSocket {
    int fd;  // -1 when closed
};

Problem udp_open(const Address& to, UdpSocket* out);
void udp_close(UdpSocket* s);

// Sends data as one datagram, waiting while the socket has no room for it.
// Success means the whole datagram was taken.
Problem udp_send(UdpSocket s, const uint8_t* data, size_t n, Deadline deadline);

// Waits until one of sockets[0..n) has a datagram or an error to report, or
// the deadline passes; *ready is its index.
Problem udp_wait(const UdpSocket* sockets, size_t n, Deadline deadline,
                 size_t* ready);

// Takes one datagram without waiting: *len 0 and success when there is
// none; a datagram longer than cap is cut (and then is no SNMP message).
Problem udp_receive(UdpSocket s, uint8_t* buf, size_t cap, size_t* len);

// The socket's own address on the way to its receiver.
Problem udp_local_address(UdpSocket s, Address* out);

}  // namespace netmgt

#endif
