// netmgt.hpp over the real library on loopback: a notification named by
// OID with typed bindings, settings from the program, a session started
// without blocking, and the counts, as a receiver decodes them.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "netmgt.hpp"
#include "support/udp_peers.h"

namespace {

using namespace std::chrono_literals;

// In milliseconds. The event loop below adds it to now_ms() as a deadline, so a missing answer
// fails the test instead of hanging it.
constexpr int kWaitMs = 5000;

// Answers every inform with a Response of its request-id.
void acknowledge(Receiver* r, const Arrival& a, int /*copy*/) {
    // The message is tested first because the lines after it dereference it; other PDU types get
    // no answer.
    if (a.message && a.message->pdu_tag == kInform) {
        // Version, community and request-id are echoed from the inform, so the sender can match
        // the answer to its request.
        r->send_to(a, encode_message(a.message->version, a.message->community,
                                     kResponse, a.message->request_id));
    }
}

netmgt::Notification link_down() {
    netmgt::Notification n =
        netmgt::Notification::of({1, 3, 6, 1, 6, 3, 1, 1, 5, 3});
    // The last value is 2^64-1. Its top bit is set, so its BER content takes nine bytes with a
    // leading 00, the widest Counter64 there is.
    n.bind({1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 2}, 2)
        .bind({1, 3, 6, 1, 2, 1, 2, 2, 1, 7, 2}, netmgt::Enumeration{1})
        .bind({1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 6, 2},
              netmgt::Counter64{18446744073709551615ull});
    return n;
}

// The bindings after sysUpTime.0, as name, tag and content in hex.
std::vector<std::string> after_uptime(const DecodedTrap& t) {
    std::vector<std::string> out;
    // Binding 0 is skipped because the uptime differs from run to run. An empty list gives an
    // empty result.
    for (size_t i = 1; i < t.bindings.size(); i++) {
        const Binding& b = t.bindings[i];
        out.push_back(b.name + " " + std::to_string(b.tag) + " " + b.value);
    }
    return out;
}

// The first entry is the notification's own OID, whose leading arcs 1.3 pack into one byte: 1 * 40
// + 3 = 43 = 2b. Tag 70 is 0x46, Counter64; an Enumeration travels as a plain INTEGER, tag 2.
const std::vector<std::string> kLinkDownBindings = {
    "1.3.6.1.6.3.1.1.4.1.0 6 2b0601060301010503",
    "1.3.6.1.2.1.2.2.1.1.2 2 02",
    "1.3.6.1.2.1.2.2.1.7.2 2 01",
    "1.3.6.1.2.1.31.1.1.1.6.2 70 00ffffffffffffffff",
};

TEST(CppSessions, ALinkDownInformWithTheProgramsOwnSettingsIsAcknowledged) {
    Receiver receiver(acknowledge);
    netmgt::Session s = netmgt::Session::open(
        receiver.address().c_str(),
        {{"config", ""}, {"notify", "inform"}, {"community", "c0mm"}}, 5s);
    ASSERT_TRUE(s) << s.error().text();
    const netmgt::Result r = s.send(link_down(), 5s);
    ASSERT_TRUE(r) << r.text();
    // Asserted, not expected: front() on an empty list would be undefined.
    ASSERT_TRUE(receiver.wait_for(1, kWaitMs));
    const Arrival a = receiver.arrivals().front();
    ASSERT_TRUE(a.message);
    EXPECT_EQ(a.message->pdu_tag, kInform);
    EXPECT_EQ(a.message->community, "c0mm");
    EXPECT_EQ(after_uptime(*a.message), kLinkDownBindings);
    const NetmgtStats counts = s.stats();
    EXPECT_EQ(counts.sent, 1u);
    EXPECT_EQ(counts.acknowledged, 1u);
    EXPECT_EQ(counts.failed, 0u);
}

TEST(CppSessions, AStartedSessionPostsFromAnEventLoop) {
    Receiver receiver(acknowledge);
    netmgt::Session s = netmgt::Session::start(
        receiver.address().c_str(), {{"config", ""}, {"notify", "inform"}}, 5s);
    ASSERT_TRUE(s) << s.error().text();
    int called = 0;
    // Starts as a failure, so the later check passes only if the callback has overwritten it.
    netmgt::Result outcome(NETMGT_ERR_ARGUMENT, 0, "not called");
    const netmgt::Result posted =
        s.post(link_down(), 5s, [&](const netmgt::Result& r) {
            called++;
            outcome = r;
        });
    ASSERT_TRUE(posted) << posted.text();
    const long long end = now_ms() + kWaitMs;
    while (called == 0 && now_ms() < end) {
        pollfd p{s.fd(), POLLIN, 0};
        const int32_t wait = s.next_ms();
        // A negative wait would make poll() block without limit and a long one would overrun the
        // deadline, so both become 100: -1 and 250 give 100, 30 stays 30.
        poll(&p, 1, wait < 0 || wait > 100 ? 100 : wait);
        // Runs after a poll timeout as well as after input, so the session's timed work goes on
        // when nothing arrives.
        s.process();
    }
    EXPECT_EQ(called, 1);
    EXPECT_TRUE(outcome) << outcome.text();
    ASSERT_TRUE(receiver.wait_for(1, kWaitMs));
    ASSERT_TRUE(receiver.arrivals().front().message);
    EXPECT_EQ(after_uptime(*receiver.arrivals().front().message),
              kLinkDownBindings);
}

TEST(CppSessions, ASettingTheLibraryRefusesIsNamed) {
    // No receiver is needed, since the setting is what must make open fail. The failed session
    // still carries the error read below.
    netmgt::Session s = netmgt::Session::open(
        "127.0.0.1:9", {{"config", ""}, {"retries", "many"}}, 1s);
    EXPECT_FALSE(s);
    EXPECT_EQ(s.error().code(), NETMGT_ERR_ARGUMENT);
    EXPECT_NE(s.error().text().find("retries"), std::string::npos)
        << s.error().text();
}

}  // namespace
