// Posts notifications through sessions from several threads, each thread
// running an event loop of its own over its session: the C++ interface as
// a multi-threaded C++ program uses it.
//
//   threads_cpp DESTINATION THREADS EACH
//
// Notification k (0 <= k < THREADS * EACH) carries the attribute "seq" = k.
// Prints one line per notification that failed and exits 1 if any did.
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "netmgt.hpp"

namespace {

using namespace std::chrono_literals;

int post_all(const char* destination, int first, int count) {
    auto session = netmgt::Session::open(destination);
    if (!session) {
        std::fprintf(stderr, "open: %s\n", session.error().text().c_str());
        return count;
    }
    int done = 0;
    int failures = 0;
    for (int i = 0; i < count; i++) {
        const int seq = first + i;
        netmgt::Notification n("10.0.0.7", 100, "threads-cpp", 2);
        n.add("seq", netmgt::Integer{seq});
        const netmgt::Result posted = session.post(
            n, 60s, [&done, &failures, seq](const netmgt::Result& r) {
                done++;
                if (!r) {
                    std::fprintf(stderr, "seq %d: %d %s\n", seq, r.code(),
                                 r.text().c_str());
                    failures++;
                }
            });
        if (!posted) {
            std::fprintf(stderr, "seq %d: %s\n", seq, posted.text().c_str());
            done++;
            failures++;
        }
        // Keep the queue short: take answers as they come.
        session.process();
    }
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (done < count && std::chrono::steady_clock::now() < end) {
        const int32_t next = session.next_ms();
        pollfd p{session.fd(), POLLIN, 0};
        poll(&p, 1, next < 0 || next > 100 ? 100 : next);
        session.process();
    }
    return failures + (count - done);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "Usage: %s DESTINATION THREADS EACH\n", argv[0]);
        return 2;
    }
    const int threads = std::atoi(argv[2]);
    const int each = std::atoi(argv[3]);
    std::vector<int> failures(static_cast<size_t>(threads), 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        workers.emplace_back(
            [&, t] { failures[t] = post_all(argv[1], t * each, each); });
    }
    int total = 0;
    for (int t = 0; t < threads; t++) {
        workers[t].join();
        total += failures[t];
    }
    return total == 0 ? 0 : 1;
}
