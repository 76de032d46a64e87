// Name look-up, in a network of the test's own (isolated-net): loopback
// only, /etc/hosts as on the machine, and a name server on 127.0.0.1 that
// is either absent or takes every query and never answers.  No query leaves
// the machine.
#include <gtest/gtest.h>
#include <time.h>

#include <cerrno>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/hex.h"
#include "support/process.h"
#include "support/snmp_decode.h"

namespace {

using Args = std::vector<std::string>;

const std::string kE = "1.3.6.1.4.1.8072.9999.9999";

long long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

struct Timed {
    ProcessResult result;
    long long took_ms;
};

// Runs the command in an isolated network.  sendtrap is found through PATH,
// so that it names itself "sendtrap" in its messages.
Timed isolated(bool silent_dns, const Args& command, int timeout_ms = 10000) {
    Args argv = {"isolated-net"};
    if (silent_dns) {
        argv.push_back("--silent-dns");
    }
    argv.insert(argv.end(), command.begin(), command.end());
    const long long began = now_ms();
    ProcessResult r =
        run_process(ISOLATED_NET_PATH, argv,
                    {std::string("PATH=") + SENDTRAP_DIR + ":/usr/bin:/bin",
                     "NETMGT_CONFIG="},
                    timeout_ms);
    return Timed{r, now_ms() - began};
}

// start_probe's first line: "<result> <code> <milliseconds> <text>".
struct Start {
    int result = -1;
    int code = -1;
    long long took_ms = -1;
    std::string text;
    std::string next_line;
};

Start parse_probe(const ProcessResult& r) {
    Start s;
    std::istringstream in(r.out);
    in >> s.result >> s.code >> s.took_ms;
    in.get();
    std::getline(in, s.text);
    std::getline(in, s.next_line);
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return s;
}

Start probe(bool silent_dns, const std::string& destination, long seconds,
            long microseconds, bool receive = false) {
    Args command = {START_PROBE_PATH, destination, std::to_string(seconds),
                    std::to_string(microseconds)};
    if (receive) {
        command.push_back("receive");
    }
    return parse_probe(isolated(silent_dns, command, 45000).result);
}

// The rest of these tests hold only if the network really is apart.
TEST(IsolatedNet, TheCommandSeesLoopbackAndItsOwnResolverOnly) {
    Timed r = isolated(false, {"/bin/sh", "-c",
                               "tail -n +3 /proc/net/dev | cut -d: -f1 | tr -d "
                               "' '; cat /etc/resolv.conf; grep '^hosts:' "
                               "/etc/nsswitch.conf"});
    EXPECT_EQ(r.result.err, "");
    ASSERT_EQ(r.result.status, 0);
    EXPECT_EQ(r.result.out,
              "lo\n"
              "nameserver 127.0.0.1\n"
              "options timeout:30 attempts:5\n"
              "hosts: files dns\n");
}

TEST(IsolatedNet, SendtrapGivesUpOnASilentNameServerAfterThirtySeconds) {
    Timed r = isolated(
        true, {"sendtrap", "noc.example.test", "o", "1", "g", "low"}, 45000);
    EXPECT_TRUE(r.result.exited);
    EXPECT_EQ(r.result.status, 1);
    EXPECT_EQ(r.result.out, "");
    EXPECT_EQ(r.result.err,
              "sendtrap: Can't start trap: destination host "
              "\"noc.example.test\" did not resolve within 30 s\n");
    EXPECT_GE(r.took_ms, 30000);
    EXPECT_LE(r.took_ms, 33000);
}

TEST(IsolatedNet, TheStartBoundsTheLookUpByItsTimeOut) {
    struct Case {
        long seconds;
        long microseconds;
        long long bound_ms;
        std::string shown;
    };
    const Case cases[] = {
        {1, 500000, 1500, "1.5 s"},
        {0, 250000, 250, "0.25 s"},
    };
    for (const Case& c : cases) {
        Start s = probe(true, "noc.example.test", c.seconds, c.microseconds);
        EXPECT_EQ(s.result, 0) << c.shown;
        EXPECT_EQ(s.code, 2) << c.shown;
        EXPECT_EQ(s.text,
                  "destination host \"noc.example.test\" did not "
                  "resolve within " +
                      c.shown);
        EXPECT_GE(s.took_ms, c.bound_ms);
        EXPECT_LE(s.took_ms, c.bound_ms + 500) << c.shown;
    }
}

// Zero and negative time-outs leave the look-up its default bound rather
// than none.  The two 30 s waits run side by side.
TEST(IsolatedNet, ANonPositiveTimeOutMeansThirtySeconds) {
    const long seconds[] = {0, -5};
    std::vector<std::future<Start>> runs;
    for (long s : seconds) {
        runs.push_back(std::async(std::launch::async, probe, true,
                                  "noc.example.test", s, 0L, false));
    }
    for (size_t i = 0; i < runs.size(); i++) {
        Start s = runs[i].get();
        EXPECT_EQ(s.result, 0) << seconds[i];
        EXPECT_EQ(s.code, 2) << seconds[i];
        EXPECT_EQ(s.text,
                  "destination host \"noc.example.test\" did not resolve "
                  "within 30 s")
            << seconds[i];
        EXPECT_GE(s.took_ms, 30000) << seconds[i];
        EXPECT_LE(s.took_ms, 31500) << seconds[i];
    }
}

// With nothing on port 53 the resolver's query is refused at once: the
// failure names the host and comes long before any time-out.  What glibc
// says after it differs between resolvers, and is not looked at.
TEST(IsolatedNet, WithoutANameServerANameFailsAtOnce) {
    Timed r = isolated(
        false, {"sendtrap", "nonexistent.invalid", "o", "1", "g", "low"});
    EXPECT_TRUE(r.result.exited);
    EXPECT_EQ(r.result.status, 1);
    EXPECT_EQ(r.result.out, "");
    const std::string ours =
        "sendtrap: Can't start trap: destination host "
        "\"nonexistent.invalid\" does not resolve: ";
    EXPECT_EQ(r.result.err.substr(0, ours.size()), ours) << r.result.err;
    EXPECT_GT(r.result.err.size(), ours.size() + 1) << "no cause given";
    EXPECT_EQ(r.result.err.find('\n'), r.result.err.size() - 1) << r.result.err;
    EXPECT_LT(r.took_ms, 5000);
}

// /etc/hosts answers without the silent name server, in a few milliseconds,
// and the trap reaches the address it gives.
TEST(IsolatedNet, NamesInEtcHostsStillResolve) {
    const char* destinations[] = {"localhost", "udp:localhost",
                                  "snmp://localhost"};
    for (const char* destination : destinations) {
        Start s = probe(true, destination, 30, 0, true);
        EXPECT_EQ(s.result, 1) << destination << ": " << s.text;
        EXPECT_EQ(s.code, 0) << destination;
        EXPECT_EQ(s.text, "no error") << destination;
        EXPECT_LT(s.took_ms, 1000) << destination;
        const std::string received = "received ";
        ASSERT_EQ(s.next_line.substr(0, received.size()), received)
            << destination << ": " << s.next_line;
        DecodedTrap trap =
            decode_trap(bytes_of_hex(s.next_line.substr(received.size())));
        ASSERT_GE(trap.bindings.size(), 3u) << destination;
        EXPECT_EQ(trap.bindings[2].name, kE + ".1.1.0") << destination;
        EXPECT_EQ(trap.bindings[2].value, hex_of("probe")) << destination;
    }
}

// What session_start_probe printed, line by line after its first word.
std::map<std::string, std::vector<std::string>> probe_lines(const Timed& r) {
    std::map<std::string, std::vector<std::string>> lines;
    EXPECT_TRUE(r.result.exited) << r.result.err;
    EXPECT_EQ(r.result.status, 0) << r.result.out << r.result.err;
    EXPECT_EQ(r.result.err, "");
    std::istringstream in(r.result.out);
    for (std::string line; std::getline(in, line);) {
        const size_t space = line.find(' ');
        lines[line.substr(0, space)].push_back(
            space == std::string::npos ? "" : line.substr(space + 1));
    }
    return lines;
}

// "<milliseconds> <rest>": the first number and the rest of a line.
std::pair<long long, std::string> took_and_rest(const std::string& line) {
    const size_t space = line.find(' ');
    return {std::stoll(line.substr(0, space)), line.substr(space + 1)};
}

// A session started while the name server never answers is back at once,
// usable, with no error; the look-up ends after its time-out, and what was
// posted meanwhile fails with its error, as the session does from then on.
TEST(IsolatedNet, AStartedSessionReturnsAtOnceAndItsPostsFailWithTheLookUp) {
    const Timed r = isolated(
        true, {SESSION_START_PROBE_PATH, "post", "noc.example.test", "1500"},
        30000);
    auto lines = probe_lines(r);
    ASSERT_EQ(lines["start"].size(), 1u) << r.result.out;
    const auto [took_ms, start] = took_and_rest(lines["start"][0]);
    // Far below the look-up's 1.5 s: the call did not wait for it.
    EXPECT_LT(took_ms, 500);
    // Code 0, a descriptor, next_ms within the look-up's time, "no error".
    std::istringstream fields(start);
    int code = -1;
    int fd_usable = -1;
    long next_ms = -2;
    std::string text;
    fields >> code >> fd_usable >> next_ms;
    std::getline(fields >> std::ws, text);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fd_usable, 1);
    EXPECT_GT(next_ms, 0);
    EXPECT_LE(next_ms, 1500);
    EXPECT_EQ(text, "no error");
    const std::string failed =
        "destination host \"noc.example.test\" did not resolve within 1.5 s";
    // Code and text as netmgt_session_open gives them for the same look-up.
    EXPECT_EQ(lines["done"],
              (std::vector<std::string>{"1 2 0 " + failed, "2 2 0 " + failed}));
    EXPECT_EQ(lines["after"], std::vector<std::string>{"2 " + failed});
    EXPECT_EQ(lines["later"], std::vector<std::string>{"0 2 " + failed});
    // The posts failed once the look-up's time was up, not before.
    EXPECT_GE(r.took_ms, 1500);
}

// A blocking send waits for the look-up within its own time-out only.
TEST(IsolatedNet, ASendOnAStartedSessionWaitsForTheLookUpWithinItsTimeOut) {
    const Timed r = isolated(
        true,
        {SESSION_START_PROBE_PATH, "send", "noc.example.test", "20000", "300"},
        30000);
    auto lines = probe_lines(r);
    ASSERT_EQ(lines["send"].size(), 1u) << r.result.out;
    std::istringstream fields(lines["send"][0]);
    int sent = -1;
    int code = -1;
    int sys_errno = -1;
    long long took_ms = -1;
    std::string text;
    fields >> sent >> code >> sys_errno >> took_ms;
    std::getline(fields >> std::ws, text);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(code, 12);
    EXPECT_EQ(sys_errno, ETIMEDOUT);
    EXPECT_EQ(text,
              "the time-out passed while \"noc.example.test\" was looked up");
    EXPECT_GE(took_ms, 300);
    EXPECT_LT(took_ms, 20000);
}

// Closing during the look-up ends what was posted as closed before
// delivery, at once.
TEST(IsolatedNet, ClosingDuringTheLookUpClosesWhatWasPosted) {
    const Timed r = isolated(
        true, {SESSION_START_PROBE_PATH, "close", "noc.example.test", "20000"},
        30000);
    auto lines = probe_lines(r);
    EXPECT_EQ(lines["done"],
              (std::vector<std::string>{"1 16 0 closed before delivery",
                                        "2 16 0 closed before delivery"}));
    EXPECT_EQ(lines["closed"].size(), 1u);
    EXPECT_LT(r.took_ms, 20000);
}

// Names that /etc/hosts answers and addresses: what was posted during the
// look-up goes once it ends, and the session sends on.
TEST(IsolatedNet, PostsQueuedBehindTheLookUpGoOnceItEnds) {
    for (const char* destination : {"localhost", "127.0.0.1"}) {
        const Timed r = isolated(
            true,
            {SESSION_START_PROBE_PATH, "post", destination, "20000", "receive"},
            30000);
        auto lines = probe_lines(r);
        ASSERT_EQ(lines["start"].size(), 1u) << r.result.out;
        EXPECT_EQ(took_and_rest(lines["start"][0]).second.substr(0, 2), "0 ")
            << destination;
        EXPECT_EQ(lines["done"], (std::vector<std::string>{"1 0 0 no error",
                                                           "2 0 0 no error"}))
            << destination;
        EXPECT_EQ(lines["after"], std::vector<std::string>{"0 no error"});
        EXPECT_EQ(lines["later"], std::vector<std::string>{"1 0 no error"});
        EXPECT_EQ(lines["received"], std::vector<std::string>{"3"})
            << destination;
    }
}

}  // namespace
