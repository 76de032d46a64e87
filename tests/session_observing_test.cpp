// What a program learns of a session of the real library, against
// receivers of the test on loopback: its counts, its debug lines (each
// message as it left and came back, never its community), the library's
// version, and notification and stats structs of another version's size.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "netmgt.h"
#include "netmgt.hpp"
#include "support/hex.h"
#include "support/process.h"
#include "support/sendtrap_run.h"
#include "support/udp_peers.h"

namespace {

using namespace std::chrono_literals;

// The debug tests look for this text in the lines, as characters and as hex, so it must not be
// something a line could contain for another reason.
const std::string kCommunity = "observed-s3cret";

// The number travels as an INTEGER binding named "seq", whose name ends in .115.101.113 in the
// debug lines, the character codes of s, e and q.
netmgt::Notification numbered(int seq) {
    netmgt::Notification n("10.0.0.7", 100, "grp", 2);
    n.add("seq", seq).add("note", "numbered");
    return n;
}

// Posts count notifications and runs the loop until each was called back
// or limit passed; returns how many were.
size_t post_and_run(netmgt::Session& s, int count,
                    std::chrono::milliseconds timeout,
                    std::chrono::milliseconds limit) {
    size_t called = 0;
    for (int i = 0; i < count; i++) {
        // The result here says whether the notification was taken; what became of it is told to
        // the callback.
        const netmgt::Result r =
            s.post(numbered(i), timeout,
                   [&called](const netmgt::Result&) { called++; });
        EXPECT_TRUE(r) << r.text();
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    while (called < static_cast<size_t>(count) &&
           std::chrono::steady_clock::now() < end) {
        // A negative next_ms would make poll wait without end, and a long one would overrun limit,
        // so both become 50 ms. process() runs after a timeout as well as after data, as resending
        // and giving up have to happen with no answer coming in.
        const int32_t next = s.next_ms();
        pollfd p{s.fd(), POLLIN, 0};
        poll(&p, 1, next < 0 || next > 50 ? 50 : next);
        s.process();
    }
    return called;
}

// Points NETMGT_CONFIG at a file in a directory of the test's own. noc() has to come before
// Session::open("noc"), and the environment is cleared again so that one test cannot steer the
// next.
class Observing : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        // A value from the shell that started the tests would add debug lines of its own.
        unsetenv("NETMGT_DEBUG");
    }
    void TearDown() override {
        unsetenv("NETMGT_CONFIG");
        unsetenv("NETMGT_DEBUG");
        remove_tree(dir_);
    }

    // A destination "noc" for address with the given block lines.
    void noc(const std::string& address, const std::string& lines) {
        // lines go in after the address unchanged, so the caller supplies the indent and the
        // newline of each.
        const std::string path = write_netmgt_config(
            dir_, "destination noc\n    address " + address + "\n" + lines);
        setenv("NETMGT_CONFIG", path.c_str(), 1);
    }

    std::string dir_;
};

// The counts after what a receiver made of the session's notifications.
TEST_F(Observing, StatsCountWhatDeliveryDecided) {
    struct Case {
        const char* what;
        Receiver::Answer answer;
        std::string lines;
        int count;
        uint64_t sent, acknowledged, failed;
        bool retransmitted;  // at least one copy sent again
    };
    // Stays silent for the first copy, so the session has to send again before the notification
    // can be acknowledged.
    const auto second_copy = [](Receiver* r, const Arrival& a, int copy) {
        if (copy >= 2) {
            acknowledge(r, a, copy);
        }
    };
    // sent counts notifications, not copies: the two informs that had to be sent again still give
    // 2. A trap is called back without an acknowledgement and counts as neither acknowledged nor
    // failed. With retries 1 and no answer both informs end up failed, and their callbacks still
    // run.
    const std::vector<Case> cases = {
        {"traps", {}, "", 3, 3, 0, 0, false},
        {"acknowledged informs", acknowledge, "    notify inform\n", 5, 5, 5, 0,
         false},
        {"informs acknowledged at their second copy", second_copy,
         "    notify inform\n    timeout 0.1\n    retries 3\n", 2, 2, 2, 0,
         true},
        {"informs never acknowledged",
         {},
         "    notify inform\n    timeout 0.1\n    retries 1\n",
         2,
         2,
         0,
         2,
         true},
    };
    for (const Case& c : cases) {
        Receiver receiver(c.answer);
        noc(receiver.address(), "    community " + kCommunity + "\n" + c.lines);
        auto s = netmgt::Session::open("noc");
        ASSERT_TRUE(s) << s.error().text();
        EXPECT_EQ(post_and_run(s, c.count, 5s, 10s),
                  static_cast<size_t>(c.count))
            << c.what;
        const NetmgtStats st = s.stats();
        EXPECT_EQ(st.sent, c.sent) << c.what;
        EXPECT_EQ(st.acknowledged, c.acknowledged) << c.what;
        EXPECT_EQ(st.failed, c.failed) << c.what;
        // Compared as at least one, because how many copies leave at a timeout of 0.1 s depends on
        // how fast the machine runs.
        EXPECT_EQ(st.retransmitted >= 1, c.retransmitted)
            << c.what << ": " << st.retransmitted;
        EXPECT_EQ(st.kept, 0u) << c.what;
        EXPECT_EQ(st.in_flight, 0u) << c.what;
        EXPECT_EQ(st.queued, 0u) << c.what;
    }
}

// 64 informs are in flight to one receiver at once; the rest wait.
TEST_F(Observing, StatsShowWhatIsInFlightAndQueuedNow) {
    Receiver silent;
    // With no answer and a timeout of 5 s, no place among the 64 becomes free while the test is
    // counting: 70 posts leave 6 queued.
    noc(silent.address(), "    notify inform\n    timeout 5\n");
    auto s = netmgt::Session::open("noc");
    ASSERT_TRUE(s) << s.error().text();
    int closed = 0;
    for (int i = 0; i < 70; i++) {
        ASSERT_TRUE(
            s.post(numbered(i), 30s, [&closed](const netmgt::Result& r) {
                closed += r.code() == NETMGT_ERR_CLOSED ? 1 : 0;
            }));
    }
    const NetmgtStats st = s.stats();
    EXPECT_EQ(st.in_flight, 64u);
    EXPECT_EQ(st.queued, 6u);
    EXPECT_EQ(st.sent, 64u);
    // Assigning a new session closes the old one, which calls back what it still held with
    // NETMGT_ERR_CLOSED, the 64 in flight and the 6 queued alike.
    s = netmgt::Session::open("noc");
    EXPECT_EQ(closed, 70);
}

TEST_F(Observing, StatsAndVersionRefuseWhatTheyCannotFill) {
    Receiver receiver;
    noc(receiver.address(), "");
    auto s = netmgt::Session::open("noc");
    ASSERT_TRUE(s.send(numbered(1)));
    // A later version's struct: what this library does not know reads 0.
    struct Later {
        NetmgtStats known;
        uint64_t unknown;
    } later;
    // Filled with 0xAB so that a 0 in unknown can have come from nowhere but the library. The size
    // set next tells it how much room the caller has, and it must come back unchanged.
    std::memset(&later, 0xAB, sizeof later);
    later.known.size = sizeof later;
    ASSERT_EQ(netmgt_session_stats(s.get(), &later.known), 1);
    EXPECT_EQ(later.known.size, sizeof later);
    EXPECT_EQ(later.known.sent, 1u);
    EXPECT_EQ(later.unknown, 0u);
    // A size of 0 is accepted and the counts are still filled in.
    NetmgtStats cleared;
    std::memset(&cleared, 0, sizeof cleared);
    ASSERT_EQ(netmgt_session_stats(s.get(), &cleared), 1);
    EXPECT_EQ(cleared.sent, 1u);
    NetmgtStats short_one = NETMGT_STATS_INIT;
    // Room for the size and one count is too little, and the call is refused with 0 just as it is
    // for a null session or struct.
    short_one.size = sizeof(size_t) + sizeof(uint64_t);
    EXPECT_EQ(netmgt_session_stats(s.get(), &short_one), 0);
    EXPECT_EQ(netmgt_session_stats(nullptr, &cleared), 0);
    EXPECT_EQ(netmgt_session_stats(s.get(), nullptr), 0);
    EXPECT_EQ(std::string(netmgt_version()),
              std::to_string(NETMGT_VERSION_MAJOR) + "." +
                  std::to_string(NETMGT_VERSION_MINOR) + "." +
                  std::to_string(NETMGT_VERSION_PATCH));
}

// What the log took, one "LEVEL LINE" each.
struct Taken {
    std::vector<std::string> lines;
    // The blank after the number belongs to the prefix, so level 1 does not match a line of level
    // 10.
    size_t at_level(int level) const {
        size_t n = 0;
        for (const std::string& l : lines) {
            n += l.rfind(std::to_string(level) + " ", 0) == 0 ? 1 : 0;
        }
        return n;
    }
};

// Copies the line into a string, so the test does not depend on how long the view stays valid.
// taken is kept as a pointer and must be there whenever the session logs.
void take_into(netmgt::Session& s, Taken* taken) {
    s.set_log([taken](int level, std::string_view line) {
        taken->lines.push_back(std::to_string(level) + " " + std::string(line));
    });
}

// The hex of a datagram as the level 2 line shows it: the community's
// bytes as "**".
std::string shown_hex(const Bytes& bytes, const std::string& community) {
    // Both are spaced the same way, so the community is found as a run of byte pairs and replaced
    // by one "**" a byte. If it is not in the datagram, the hex comes back unmasked.
    const std::string whole = spaced_hex(hex_of(bytes.data(), bytes.size()));
    const std::string secret = spaced_hex(hex_of(community));
    std::string masked;
    for (size_t k = 0; k < community.size(); k++) {
        masked += k == 0 ? "**" : " **";
    }
    const size_t at = whole.find(secret);
    return at == std::string::npos ? whole
                                   : whole.substr(0, at) + masked +
                                         whole.substr(at + secret.size());
}

TEST_F(Observing, DebugLinesDescribeEachMessageAsItLeftAndCameBack) {
    Receiver receiver(acknowledge);
    noc(receiver.address(),
        "    notify inform\n    community " + kCommunity + "\n    debug 2\n");
    auto s = netmgt::Session::open("noc");
    ASSERT_TRUE(s) << s.error().text();
    Taken taken;
    take_into(s, &taken);
    ASSERT_TRUE(s.send(numbered(7), 5s));
    ASSERT_TRUE(receiver.wait_for(1, 2000));
    const Arrival a = receiver.arrivals().at(0);
    ASSERT_TRUE(a.message);
    // Level 2 gives two lines a message, and an acknowledged inform is two messages. The test
    // stops on another count because the lines are indexed below.
    ASSERT_EQ(taken.lines.size(), 4u)
        << "sent, its bytes, the answer, its bytes";
    const std::string& sent = taken.lines[0];
    const std::string head = "1 netmgt: ";
    EXPECT_EQ(sent.rfind(head, 0), 0u) << sent;
    // The time, in UTC: within a minute of the test's.
    tm stamp{};
    // strptime stops after the seconds, so after points at a fraction such as ".123Z": the point
    // at index 0 and the Z at index 4.
    const char* after =
        strptime(sent.c_str() + head.size(), "%Y-%m-%dT%H:%M:%S", &stamp);
    ASSERT_NE(after, nullptr) << sent;
    EXPECT_LT(std::abs(static_cast<long>(timegm(&stamp) - time(nullptr))), 60L)
        << sent;
    EXPECT_EQ(std::string(after, 5).substr(0, 1), ".") << sent;
    EXPECT_EQ(after[4], 'Z') << sent;
    // The community appears by its length alone, 15 bytes here.
    const std::string what = " sent to " + receiver.address() +
                             " SNMPv2c community (" +
                             std::to_string(kCommunity.size()) +
                             " bytes) InformRequest request-id " +
                             std::to_string(a.message->request_id) + ": ";
    EXPECT_NE(sent.find(what), std::string::npos) << sent;
    // Every binding that arrived, in order, with its value.
    size_t at = 0;
    // Each search starts where the last one matched, so bindings shown in another order would not
    // be found.
    for (const Binding& b : a.message->bindings) {
        const size_t found = sent.find(b.name + " = ", at);
        ASSERT_NE(found, std::string::npos) << b.name << " in " << sent;
        at = found;
    }
    EXPECT_NE(sent.find(".115.101.113 = INTEGER 7"), std::string::npos) << sent;
    EXPECT_NE(sent.find(" = STRING \"numbered\""), std::string::npos) << sent;
    const std::string& bytes = taken.lines[1];
    EXPECT_NE(
        bytes.find(" sent to " + receiver.address() + " bytes (" +
                   std::to_string(a.bytes.size()) + ", community as **): "),
        std::string::npos)
        << bytes;
    EXPECT_EQ(bytes.substr(bytes.find("): ") + 3),
              shown_hex(a.bytes, kCommunity))
        << taken.lines[1];
    EXPECT_EQ(taken.lines[1].rfind("2 netmgt: ", 0), 0u);
    EXPECT_NE(taken.lines[2].find(" received from " + receiver.address() +
                                  " SNMPv2c community (" +
                                  std::to_string(kCommunity.size()) +
                                  " bytes) Response request-id " +
                                  std::to_string(a.message->request_id)),
              std::string::npos)
        << taken.lines[2];
    for (const std::string& line : taken.lines) {
        EXPECT_EQ(line.find(kCommunity), std::string::npos) << line;
        EXPECT_EQ(line.find(spaced_hex(hex_of(kCommunity))), std::string::npos)
            << line;
    }
}

// NETMGT_DEBUG asks for the lines where the file does not; without either
// there are none.
TEST_F(Observing, DebugComesFromTheEnvironmentOrTheFileAndIsOffOtherwise) {
    struct Case {
        const char* environment;  // NETMGT_DEBUG, or null
        const char* lines;        // of the destination's block
        size_t level1, level2;    // lines per trap
    };
    // The higher of the two settings wins: "1" with debug 2 in the file gives level 2 lines, and
    // so does "2" with debug 1. "yes" counts as off. Level 2 comes on top of level 1, one line of
    // each a trap.
    const std::vector<Case> cases = {
        {nullptr, "", 0, 0},
        {"1", "", 1, 0},
        {"2", "", 1, 1},
        {"0", "", 0, 0},
        {"yes", "", 0, 0},
        {nullptr, "    debug 1\n", 1, 0},
        {"2", "    debug 1\n", 1, 1},
        {"1", "    debug 2\n", 1, 1},
    };
    for (const Case& c : cases) {
        const std::string label =
            std::string(c.environment ? c.environment : "unset") + " / " +
            c.lines;
        Receiver receiver;
        noc(receiver.address(), c.lines);
        if (c.environment != nullptr) {
            setenv("NETMGT_DEBUG", c.environment, 1);
        } else {
            unsetenv("NETMGT_DEBUG");
        }
        auto s = netmgt::Session::open("noc");
        ASSERT_TRUE(s) << s.error().text();
        Taken taken;
        take_into(s, &taken);
        ASSERT_TRUE(s.send(numbered(1)));
        ASSERT_TRUE(s.send(numbered(2)));
        EXPECT_EQ(taken.at_level(1), 2 * c.level1) << label;
        EXPECT_EQ(taken.at_level(2), 2 * c.level2) << label;
    }
}

TEST_F(Observing, ADebugSettingOutOfRangeIsRefusedNamingIt) {
    noc("127.0.0.1:9", "    debug 3\n");
    auto s = netmgt::Session::open("noc");
    EXPECT_FALSE(s);
    EXPECT_EQ(s.error().code(), NETMGT_ERR_CONFIG);
    EXPECT_NE(s.error().text().find("debug must be 0, 1 or 2, not \"3\""),
              std::string::npos)
        << s.error().text();
}

// Programs built against this header and against one whose structs grew a
// field, both run against this library.
TEST_F(Observing, ProgramsBuiltForThisLayoutOrALaterOneRun) {
    struct Case {
        const char* path;
        size_t traps;
    };
    for (const Case& c :
         {Case{STRUCT_SIZES_PATH, 2}, Case{STRUCT_SIZES_GROWN_PATH, 1}}) {
        Receiver receiver;
        const ProcessResult r =
            run_process(c.path, {"struct_sizes", receiver.port()}, {});
        EXPECT_EQ(r.status, 0) << c.path << "\n" << r.out << r.err;
        EXPECT_EQ(r.err, "") << c.path;
        // Waits until the expected traps have come, as datagrams may be taken in after the program
        // has ended; the exact count after it also catches one too many.
        EXPECT_TRUE(receiver.wait_for(c.traps, 2000)) << c.path;
        EXPECT_EQ(receiver.arrivals().size(), c.traps) << c.path << "\n"
                                                       << r.out;
    }
}

}  // namespace
