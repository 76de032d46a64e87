/*
 * Gives the tests' loopback peers their clock, addresses, sockets and a decoder that turns a
 * failed decode into an empty optional; bound_socket binds to the address that loopback fills in.
 */
#include "support/udp_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <time.h>

#include <stdexcept>

long long now_ms() {
    timespec t;
    // The monotonic clock has no tie to the time of day, so only differences between two results
    // mean anything.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

sockaddr_storage loopback(int family, uint16_t port, socklen_t* len) {
    sockaddr_storage addr{};
    if (family == AF_INET) {
        auto* sin = reinterpret_cast<sockaddr_in*>(&addr);
        sin->sin_family = AF_INET;
        sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sin->sin_port = htons(port);
        *len = sizeof *sin;
    } else {
        auto* sin6 = reinterpret_cast<sockaddr_in6*>(&addr);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_addr = in6addr_loopback;
        sin6->sin6_port = htons(port);
        *len = sizeof *sin6;
    }
    return addr;
}

int bound_socket(int family, uint16_t* port) {
    const int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    socklen_t len;
    sockaddr_storage addr = loopback(family, *port, &len);
    // getsockname overwrites addr with the address really bound, so *port must be read from addr
    // after this step.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("cannot bind a loopback UDP socket");
    }
    *port = ntohs(family == AF_INET
                      ? reinterpret_cast<sockaddr_in*>(&addr)->sin_port
                      : reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return fd;
}

std::optional<DecodedTrap> decoded(const Bytes& datagram) {
    try {
        return decode_trap(datagram);
    } catch (const std::runtime_error&) {
        // Only std::runtime_error counts as undecodable; another exception passes on, and leaving
        // a peer's thread it would end the program.
        return std::nullopt;
    }
}
