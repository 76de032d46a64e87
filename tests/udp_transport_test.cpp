// The transport alone: a socket with no room waits for the deadline and no
// longer, gets its datagram out once room comes, waits for what arrives on
// several sockets, and reports a receiver's port-unreachable as refused.
#include "transport/udp_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "netmgt.h"

namespace {

using namespace netmgt;
using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point begin) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                                 begin)
        .count();
}

// A connected datagram pair whose receiving end the test drains at will.
struct Pair {
    Pair() {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC,
                             0, fds),
                  0);
    }
    ~Pair() {
        close(fds[0]);
        close(fds[1]);
    }
    // Fills the sending side until the kernel takes no more.
    size_t fill(const std::vector<uint8_t>& datagram) {
        size_t sent = 0;
        for (int i = 0; i < 100000; i++) {
            if (send(fds[0], datagram.data(), datagram.size(), 0) < 0) {
                EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
                return sent;
            }
            sent++;
        }
        return sent;
    }
    size_t drain() {
        size_t n = 0;
        uint8_t buf[70000];
        while (recv(fds[1], buf, sizeof buf, 0) >= 0) {
            n++;
        }
        return n;
    }
    int fds[2];
};

TEST(UdpTransport, AFullSocketWaitsForTheDeadlineAndNoLonger) {
    Pair pair;
    const std::vector<uint8_t> datagram(1000, 0x5a);
    ASSERT_GT(pair.fill(datagram), 0u);
    const auto begin = Clock::now();
    const Problem p = udp_send(UdpSocket{pair.fds[0]}, datagram.data(),
                               datagram.size(), deadline_after(200));
    const long long took = ms_since(begin);
    EXPECT_EQ(p.code, NETMGT_ERR_SOCKET);
    EXPECT_EQ(p.sys_errno, ETIMEDOUT);
    EXPECT_GE(took, 190);
    EXPECT_LT(took, 1000);
    // A deadline already past tries once and gives up at once.
    const auto again = Clock::now();
    EXPECT_EQ(udp_send(UdpSocket{pair.fds[0]}, datagram.data(), datagram.size(),
                       deadline_after(-5))
                  .sys_errno,
              ETIMEDOUT);
    EXPECT_LT(ms_since(again), 100);
}

TEST(UdpTransport, AFullSocketSendsOnceRoomComes) {
    Pair pair;
    const std::vector<uint8_t> datagram(1000, 0x5a);
    const size_t queued = pair.fill(datagram);
    ASSERT_GT(queued, 0u);
    std::thread reader([&pair] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pair.drain();
    });
    const auto begin = Clock::now();
    const Problem p = udp_send(UdpSocket{pair.fds[0]}, datagram.data(),
                               datagram.size(), deadline_after(5000));
    const long long took = ms_since(begin);
    reader.join();
    EXPECT_TRUE(p.ok()) << p.reason << " " << p.sys_errno;
    EXPECT_GE(took, 90);
    EXPECT_LT(took, 4000);
}

TEST(UdpTransport, WaitFindsTheSocketWithADatagram) {
    Pair quiet;
    Pair busy;
    const uint8_t hello[] = {1, 2, 3};
    ASSERT_EQ(send(busy.fds[1], hello, sizeof hello, 0), 3);
    const UdpSocket sockets[] = {UdpSocket{quiet.fds[0]},
                                 UdpSocket{busy.fds[0]}};
    size_t ready = 99;
    ASSERT_TRUE(udp_wait(sockets, 2, deadline_after(1000), &ready).ok());
    EXPECT_EQ(ready, 1u);
    uint8_t buf[16];
    size_t len = 0;
    ASSERT_TRUE(udp_receive(sockets[1], buf, sizeof buf, &len).ok());
    EXPECT_EQ(len, 3u);
    // Nothing more: an empty take, then a wait that ends at its deadline.
    ASSERT_TRUE(udp_receive(sockets[1], buf, sizeof buf, &len).ok());
    EXPECT_EQ(len, 0u);
    const auto begin = Clock::now();
    const Problem p = udp_wait(sockets, 2, deadline_after(150), &ready);
    EXPECT_EQ(p.sys_errno, ETIMEDOUT);
    EXPECT_GE(ms_since(begin), 140);
}

TEST(UdpTransport, ADatagramLongerThanTheBufferSaysSo) {
    Pair pair;
    const std::vector<uint8_t> big(100, 7);
    ASSERT_EQ(send(pair.fds[1], big.data(), big.size(), 0), 100);
    uint8_t buf[10];
    size_t len = 0;
    ASSERT_TRUE(
        udp_receive(UdpSocket{pair.fds[0]}, buf, sizeof buf, &len).ok());
    EXPECT_EQ(len, 100u);
}

// A closed port on loopback answers with ICMP port-unreachable, which a
// connected socket reports as ECONNREFUSED.
TEST(UdpTransport, AClosedPortIsRefused) {
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), alen), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&a), &alen), 0);
    close(probe);
    Address to{};
    std::memcpy(&to.addr, &a, sizeof a);
    to.len = sizeof a;
    UdpSocket s{-1};
    ASSERT_TRUE(udp_open(to, &s).ok());
    const uint8_t hello[] = {1};
    ASSERT_TRUE(udp_send(s, hello, 1, deadline_after(1000)).ok());
    size_t ready = 99;
    ASSERT_TRUE(udp_wait(&s, 1, deadline_after(2000), &ready).ok());
    uint8_t buf[16];
    size_t len = 0;
    const Problem p = udp_receive(s, buf, sizeof buf, &len);
    EXPECT_EQ(p.code, NETMGT_ERR_SOCKET);
    EXPECT_EQ(p.sys_errno, ECONNREFUSED);
    udp_close(&s);
    EXPECT_EQ(s.fd, -1);
}

}  // namespace
