/*
 * Sends one datagram through a socket that lives for that call alone: udp_send opens it, send_on
 * sends and waits, and the socket is closed whatever the outcome. The socket is non-blocking, so
 * lack of room shows as an error and the waiting is done in poll, against a deadline.
 */
#include "udp_send.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace netmgt {

static int64_t monotonic_ms() {
    // Setting the time of day does not move this clock, so a timeout keeps its length.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

static UdpSendResult send_on(int fd, const sockaddr_storage& addr,
                             socklen_t addr_len, const uint8_t* data, size_t n,
                             int64_t timeout_ms) {
    const int64_t deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        ssize_t sent =
            sendto(fd, data, n, MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(&addr), addr_len);
        if (sent >= 0) {
            if (static_cast<size_t>(sent) != n) {
                return {"sendto", EMSGSIZE};
            }
            return {nullptr, 0};
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) {
            return {"sendto", errno};
        }
        int64_t left = deadline - monotonic_ms();
        // Looked at only after a failed attempt, so a timeout_ms of 0 still gets one try.
        if (left <= 0) {
            return {"sendto", ETIMEDOUT};
        }
        // A full device queue (ENOBUFS) leaves the socket writable, so poll
        // would return at once: wait a millisecond instead.
        pollfd pfd{fd, POLLOUT, 0};
        int wait_ms = static_cast<int>(left > 60000 ? 60000 : left);
        // This is still the errno of sendto: a call added in between must not change it.
        if (errno == ENOBUFS) {
            pfd.fd = -1;
            wait_ms = 1;
        }
        if (poll(&pfd, 1, wait_ms) < 0 && errno != EINTR) {
            return {"poll", errno};
        }
    }
}

UdpSendResult udp_send(const sockaddr_storage& addr, socklen_t addr_len,
                       const uint8_t* data, size_t n, int64_t timeout_ms) {
    int fd =
        socket(addr.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return {"socket", errno};
    }
    UdpSendResult result = send_on(fd, addr, addr_len, data, n, timeout_ms);
    // The result already holds its errno by value, so close cannot alter it.
    close(fd);
    return result;
}

}  // namespace netmgt
