// Sessions against net-snmp's snmptrapd on loopback: a C program and a C++
// program each sending 10,000 informs through sessions from four threads,
// every one logged; SNMPv3 informs of one session reusing the engine they
// learned; and each SNMPv3 step retried on its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "netmgt.hpp"
#include "support/process.h"
#include "support/sendtrap_run.h"
#include "support/snmptrapd.h"
#include "support/snmptrapd_fixture.h"
#include "support/udp_peers.h"

namespace {

using namespace std::chrono_literals;

const std::string kAuthPass = "auth-passphrase-1";
const std::string kPrivPass = "priv-passphrase-2";

class SnmptrapdSessions : public SnmptrapdTest {
protected:
    // Writes the configuration file; sessions of this process read it too.
    std::string config(const std::string& text) {
        const std::string path = write_netmgt_config(dir_, text);
        setenv("NETMGT_CONFIG", path.c_str(), 1);
        return path;
    }

    // An SNMPv3 authPriv inform destination "noc" at address.
    void v3_informs_to(const std::string& address, const std::string& more) {
        config("destination noc\n    address " + address +
               "\n    version 3\n    notify inform\n    user netops\n"
               "    auth SHA-256 " +
               kAuthPass + "\n    priv AES " + kPrivPass + "\n" + more);
    }

    bool start_v3_daemon() {
        return daemon_.start("createUser netops SHA-256 " + kAuthPass +
                                 " AES " + kPrivPass +
                                 "\nauthUser log netops priv\n",
                             {"-On", "-m", ""}, {"udp:127.0.0.1:" + port_});
    }

    SnmptrapdProcess daemon_;
};

// The seq attribute of each logged line that holds group, in any order.
std::multiset<int> logged_seq_set(const std::string& log,
                                  const std::string& group) {
    const std::vector<int> seqs = logged_seqs(log, group);
    return std::multiset<int>(seqs.begin(), seqs.end());
}

TEST_F(SnmptrapdSessions,
       CAndCppProgramsInformFromFourThreadsAndEveryOneIsLogged) {
    ASSERT_TRUE(daemon_.start("authCommunity log public\n", {"-On", "-m", ""},
                              {"udp:127.0.0.1:" + port_}))
        << daemon_.log();
    const std::string file =
        config("destination station\n    address 127.0.0.1:" + port_ +
               "\n    notify inform\n    timeout 5\n    retries 3\n");
    struct Case {
        const char* path;
        const char* group;
    };
    for (const Case c : {Case{THREADS_C_PATH, "threads-c"},
                         Case{THREADS_CPP_PATH, "threads-cpp"}}) {
        SCOPED_TRACE(c.group);
        const ProcessResult r =
            run_process(c.path, {c.group, "station", "4", "2500"},
                        {"NETMGT_CONFIG=" + file}, 240000);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        // Each was acknowledged, so each was logged before the program ended.
        const std::multiset<int> seqs = logged_seq_set(daemon_.log(), c.group);
        EXPECT_EQ(seqs.size(), 10000u);
        EXPECT_EQ(std::set<int>(seqs.begin(), seqs.end()).size(), 10000u);
        EXPECT_EQ(*seqs.begin(), 0);
        EXPECT_EQ(*seqs.rbegin(), 9999);
    }
}

// The first inform of a session learns the receiver's engine (discovery,
// time, inform: three datagrams); the next ones go straight to it.
TEST_F(SnmptrapdSessions, V3InformsToALearnedEngineNeedNoDiscovery) {
    ASSERT_TRUE(start_v3_daemon()) << daemon_.log();
    LossyRelay counting(port_, 0);
    v3_informs_to("127.0.0.1:" + counting.port(),
                  "    timeout 1\n    retries 2\n");
    auto s = netmgt::Session::open("noc");
    ASSERT_TRUE(s) << s.error().text();
    for (int i = 0; i < 5; i++) {
        netmgt::Notification n("10.0.0.7", 100, "learned-engine", 2);
        n.add("seq", netmgt::Integer{i});
        ASSERT_TRUE(s.send(n, 10s)) << i << ": " << s.error().text();
    }
    size_t datagrams = 0;
    for (const auto& [request_id, copies] : counting.copies()) {
        datagrams += copies.size();
    }
    EXPECT_EQ(datagrams, 3u + 4u);
    EXPECT_EQ(logged_seq_set(daemon_.log(), "learned-engine"),
              (std::multiset<int>{0, 1, 2, 3, 4}));
}

// With retries 1 each step gets two copies: the first copy of discovery,
// of time synchronisation and of the inform lost, the send still succeeds;
// silence at one step names that step.
TEST_F(SnmptrapdSessions, EachV3StepHasItsOwnRetries) {
    ASSERT_TRUE(start_v3_daemon()) << daemon_.log();
    {
        LossyRelay lossy(port_, std::set<size_t>{0, 2, 4});
        v3_informs_to("127.0.0.1:" + lossy.port(),
                      "    timeout 0.3\n    retries 1\n");
        auto s = netmgt::Session::open("noc");
        ASSERT_TRUE(s) << s.error().text();
        netmgt::Notification n("10.0.0.7", 100, "lossy-steps", 2);
        EXPECT_TRUE(s.send(n, 10s)) << s.error().text();
        EXPECT_TRUE(daemon_.wait_for("lossy-steps", 5000));
    }
    LossyRelay silent_after_discovery(
        port_, [](size_t place, size_t) { return place >= 1; });
    const std::string at = "127.0.0.1:" + silent_after_discovery.port();
    v3_informs_to(at, "    timeout 0.3\n    retries 1\n");
    auto s = netmgt::Session::open("noc");
    netmgt::Notification n("10.0.0.7", 100, "never", 2);
    const netmgt::Result r = s.send(n, 10s);
    EXPECT_EQ(r.code(), NETMGT_ERR_UNACKNOWLEDGED);
    const std::string head = "no answer to time synchronisation from " + at +
                             " after 2 attempts in 0.";
    const std::string tail =
        " s (check the user, its security level and the authentication "
        "passphrase on both sides)";
    EXPECT_EQ(r.text().substr(0, head.size()), head) << r.text();
    ASSERT_GE(r.text().size(), tail.size());
    EXPECT_EQ(r.text().substr(r.text().size() - tail.size()), tail) << r.text();
}

}  // namespace
