// Peers of the library on loopback for the tests: a receiver that records
// every datagram and answers as a test says, and a relay that loses the
// first copies of each request.  Each runs on a thread of its own and stops
// by itself after kThreadLifeMs, whatever happens.
#ifndef TESTS_UDP_PEERS_H
#define TESTS_UDP_PEERS_H

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/snmp_decode.h"

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kResponse = 0xA2;
inline constexpr uint8_t kTrapV1 = 0xA4;
inline constexpr uint8_t kInform = 0xA6;
inline constexpr uint8_t kTrapV2 = 0xA7;
inline constexpr uint8_t kReport = 0xA8;

inline constexpr long long kThreadLifeMs = 90000;

long long now_ms();
sockaddr_storage loopback(int family, uint16_t port, socklen_t* len);
// A UDP socket on a loopback port: *port, or one the kernel picks when
// *port is 0 (and *port is set to it).
int bound_socket(int family, uint16_t* port);
// The datagram decoded, or none when it does not decode.
std::optional<DecodedTrap> decoded(const Bytes& datagram);

struct Arrival {
    Bytes bytes;
    std::optional<DecodedTrap> message;  // none when it does not decode
    sockaddr_storage from;
    socklen_t from_len;
    long long at_ms;
};

// A receiver on a loopback port: records every datagram and answers as the
// test says.
class Receiver {
public:
    // What to send back for a datagram; copy counts the datagrams that came
    // with its request-id, this one included.
    using Answer = std::function<void(Receiver*, const Arrival&, int copy)>;

    explicit Receiver(Answer answer = {}, int family = AF_INET,
                      uint16_t port = 0)
        : answer_(std::move(answer)), family_(family), port_(port) {
        fd_ = bound_socket(family, &port_);
        // Room for bursts: the loopback drops what a full buffer cannot
        // take.  Root may pass the system's limit.
        const int room = 32 << 20;
        if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) !=
            0) {
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Receiver() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }

    std::string port() const { return std::to_string(port_); }
    // The address as destination texts and the library's messages write it.
    std::string address() const {
        return (family_ == AF_INET ? "127.0.0.1:" : "[::1]:") + port();
    }

    void send_to(const Arrival& a, const Bytes& datagram) {
        sendto(fd_, datagram.data(), datagram.size(), 0,
               reinterpret_cast<const sockaddr*>(&a.from), a.from_len);
    }

    std::vector<Arrival> arrivals() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }

    // Forgets what arrived so far (a long test keeps memory flat).
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Arrival>().swap(arrivals_);
        copies_.clear();
    }

    // Waits at most timeout_ms for n datagrams in all.
    bool wait_for(size_t n, int timeout_ms) const {
        const long long end = now_ms() + timeout_ms;
        while (arrivals().size() < n) {
            if (now_ms() >= end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    void run() {
        const long long end = now_ms() + kThreadLifeMs;
        while (!stop_ && now_ms() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) != 1) {
                continue;
            }
            Arrival a{};
            a.from_len = sizeof a.from;
            const ssize_t n =
                recvfrom(fd_, buffer_.data(), buffer_.size(), 0,
                         reinterpret_cast<sockaddr*>(&a.from), &a.from_len);
            if (n < 0) {
                continue;
            }
            // Kept at its own size: a test may keep many thousands.
            a.bytes.assign(buffer_.begin(), buffer_.begin() + n);
            a.at_ms = now_ms();
            a.message = decoded(a.bytes);
            int copy = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                arrivals_.push_back(a);
                if (a.message) {
                    copy = ++copies_[a.message->request_id];
                }
            }
            if (answer_) {
                answer_(this, a, copy);
            }
        }
    }

    Answer answer_;
    int family_;
    int fd_ = -1;
    uint16_t port_;
    Bytes buffer_ = Bytes(70000);
    mutable std::mutex mutex_;
    std::vector<Arrival> arrivals_;
    std::map<int64_t, int> copies_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The Response an inform asks for: same version, community and request-id.
inline Bytes response_to(const DecodedTrap& m, int64_t error_status = 0) {
    return encode_message(m.version, m.community, kResponse, m.request_id,
                          error_status);
}

inline void acknowledge(Receiver* r, const Arrival& a, int) {
    if (a.message && a.message->pdu_tag == kInform) {
        r->send_to(a, response_to(*a.message));
    }
}

// Stands between the library and a receiver and loses datagrams on their
// way to the receiver: the first copies of each request, or those whose
// place in the stream (0 for the first datagram) a set names.
class LossyRelay {
public:
    LossyRelay(const std::string& target_port, int drop)
        : LossyRelay(target_port, [drop](size_t, size_t seen) {
              return static_cast<int>(seen) <= drop;
          }) {}
    LossyRelay(const std::string& target_port, std::set<size_t> places)
        : LossyRelay(target_port, [places](size_t place, size_t) {
              return places.count(place) != 0;
          }) {}
    // drop(place, seen): whether to lose the datagram at that place in the
    // stream, the seen-th (from 1) of its request-id.
    LossyRelay(const std::string& target_port,
               std::function<bool(size_t, size_t)> drop)
        : drop_(std::move(drop)) {
        front_ = bound_socket(AF_INET, &port_);
        uint16_t unused = 0;
        back_ = bound_socket(AF_INET, &unused);
        socklen_t len;
        sockaddr_storage to = loopback(
            AF_INET, static_cast<uint16_t>(std::stoi(target_port)), &len);
        if (connect(back_, reinterpret_cast<sockaddr*>(&to), len) != 0) {
            throw std::runtime_error("relay cannot connect");
        }
        thread_ = std::thread([this] { run(); });
    }
    ~LossyRelay() {
        stop_ = true;
        thread_.join();
        close(front_);
        close(back_);
    }

    std::string port() const { return std::to_string(port_); }

    // Every datagram that came in, by request-id.
    std::map<int64_t, std::vector<Bytes>> copies() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return copies_;
    }

private:
    void run() {
        sockaddr_storage client{};
        socklen_t client_len = 0;
        const long long end = now_ms() + kThreadLifeMs;
        while (!stop_ && now_ms() < end) {
            pollfd p[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
            if (poll(p, 2, 20) <= 0) {
                continue;
            }
            Bytes buf(70000);
            if (p[0].revents & POLLIN) {
                client_len = sizeof client;
                const ssize_t n =
                    recvfrom(front_, buf.data(), buf.size(), 0,
                             reinterpret_cast<sockaddr*>(&client), &client_len);
                if (n < 0) {
                    continue;
                }
                buf.resize(static_cast<size_t>(n));
                const std::optional<DecodedTrap> m = decoded(buf);
                size_t seen;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    std::vector<Bytes>& c = copies_[m ? m->request_id : -1];
                    c.push_back(buf);
                    seen = c.size();
                }
                if (!drop_(place_++, seen)) {
                    send(back_, buf.data(), buf.size(), 0);
                }
            } else if (p[1].revents & POLLIN) {
                const ssize_t n = recv(back_, buf.data(), buf.size(), 0);
                if (n > 0 && client_len > 0) {
                    sendto(front_, buf.data(), static_cast<size_t>(n), 0,
                           reinterpret_cast<sockaddr*>(&client), client_len);
                }
            }
        }
    }

    std::function<bool(size_t, size_t)> drop_;
    size_t place_ = 0;
    int front_ = -1;
    int back_ = -1;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::map<int64_t, std::vector<Bytes>> copies_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

#endif
