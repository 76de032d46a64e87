/*
 * Opens connected, non-blocking UDP sockets and moves single datagrams over them, turning a
 * failing system call into a Problem with its name and errno. Waiting is done in poll alone, in
 * slices that end with the caller's deadline. A caller gets the index of a ready socket from
 * udp_wait and then takes the datagram, or the pending error, with udp_receive.
 */
#include "transport/udp_transport.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "netmgt.h"

namespace netmgt {

namespace {

// poll takes an int of milliseconds: wait in slices of at most a minute.
int poll_slice(Deadline deadline) {
    const int64_t left = remaining_ms(deadline);
    if (left <= 0) {
        return 0;
    }
    // The cap keeps the cast in range: 3000000000 ms left would not fit an int and gives 60000
    // here. Callers loop, so a longer wait takes several slices.
    return static_cast<int>(left > 60000 ? 60000 : left);
}

Problem sys_failure(const char* call, int err) {
    return failure(NETMGT_ERR_SOCKET, call, err);
}

}  // namespace

Problem udp_open(const Address& to, UdpSocket* out) {
    int fd =
        socket(to.addr.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return sys_failure("socket", errno);
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to.addr), to.len) != 0) {
        // Saved first, since close may overwrite errno.
        const int err = errno;
        close(fd);
        return sys_failure("connect", err);
    }
    out->fd = fd;
    return {};
}

// Setting fd to -1 makes a second call do nothing; the old number may by then belong to another
// descriptor.
void udp_close(UdpSocket* s) {
    if (s->fd >= 0) {
        close(s->fd);
        s->fd = -1;
    }
}

Problem udp_send(UdpSocket s, const uint8_t* data, size_t n,
                 Deadline deadline) {
    for (;;) {
        ssize_t sent = send(s.fd, data, n, MSG_NOSIGNAL);
        if (sent >= 0) {
            if (static_cast<size_t>(sent) != n) {
                return sys_failure("send", EMSGSIZE);
            }
            return {};
        }
        const int err = errno;
        if (err == EINTR) {
            continue;
        }
        if (err != EAGAIN && err != EWOULDBLOCK && err != ENOBUFS) {
            return sys_failure("send", err);
        }
        // Reached only after a failed attempt, so a deadline that has already passed still gets
        // one try.
        const int wait_ms = poll_slice(deadline);
        if (wait_ms == 0) {
            return sys_failure("send", ETIMEDOUT);
        }
        // A full device queue (ENOBUFS) leaves the socket writable, so poll
        // would return at once: wait a millisecond instead.
        pollfd pfd{err == ENOBUFS ? -1 : s.fd, POLLOUT, 0};
        // poll ignores an entry with descriptor -1 and merely sleeps. An interrupted poll leads to
        // another send.
        if (poll(&pfd, 1, err == ENOBUFS ? 1 : wait_ms) < 0 && errno != EINTR) {
            return sys_failure("poll", errno);
        }
    }
}

Problem udp_wait(const UdpSocket* sockets, size_t n, Deadline deadline,
                 size_t* ready) {
    constexpr size_t kMaxSockets = 64;
    pollfd pfds[kMaxSockets];
    if (n > kMaxSockets) {
        return sys_failure("poll", EINVAL);
    }
    for (size_t i = 0; i < n; i++) {
        pfds[i] = pollfd{sockets[i].fd, POLLIN, 0};
    }
    for (;;) {
        // Once the deadline has passed this is 0, and poll still looks once: a datagram already
        // queued is reported rather than a timeout.
        const int wait_ms = poll_slice(deadline);
        const int rc = poll(pfds, n, wait_ms);
        if (rc < 0 && errno != EINTR) {
            return sys_failure("poll", errno);
        }
        // After EINTR rc is -1 and revents is not read. The lowest ready index wins, and POLLERR,
        // which poll reports unasked, counts as ready too.
        for (size_t i = 0; rc > 0 && i < n; i++) {
            if (pfds[i].revents != 0) {
                *ready = i;
                return {};
            }
        }
        if (wait_ms == 0 || remaining_ms(deadline) <= 0) {
            return sys_failure("poll", ETIMEDOUT);
        }
    }
}

Problem udp_receive(UdpSocket s, uint8_t* buf, size_t cap, size_t* len) {
    *len = 0;
    for (;;) {
        ssize_t got = recv(s.fd, buf, cap, MSG_TRUNC);
        if (got >= 0) {
            // MSG_TRUNC gives the datagram's real length: a longer one than
            // the buffer is cut, and its length says so.
            *len = static_cast<size_t>(got);
            return {};
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return {};
        }
        return sys_failure("recv", errno);
    }
}

Problem udp_local_address(UdpSocket s, Address* out) {
    // Goes in as the room available and comes back as the size of the address.
    out->len = sizeof out->addr;
    if (getsockname(s.fd, reinterpret_cast<sockaddr*>(&out->addr), &out->len) !=
        0) {
        return sys_failure("getsockname", errno);
    }
    return {};
}

}  // namespace netmgt
