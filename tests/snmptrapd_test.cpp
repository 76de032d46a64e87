// End to end: sendtrap with the real library, received and decoded by
// net-snmp's snmptrapd on a loopback port, over IPv4 and IPv6.
#include "support/snmptrapd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace {

using Args = std::vector<std::string>;

const std::string kE = ".1.3.6.1.4.1.8072.9999.9999";

class Snmptrapd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(snmptrapd_missing(), "");
        port_ = free_udp_port();
        ASSERT_NE(port_, "");
        ASSERT_TRUE(
            daemon_.start("authCommunity log e2e-community\n",
                          {"-On", "-M", daemon_.dir(), "-m", ""},
                          {"udp:127.0.0.1:" + port_, "udp6:[::1]:" + port_}))
            << "snmptrapd did not start: " << daemon_.log();
    }

    // Sends a trap of group group; returns the line snmptrapd logged for it.
    std::string send_and_receive(const std::string& destination,
                                 const std::string& group,
                                 const Args& triples) {
        TrapReceived r = ::send_and_receive(daemon_, SENDTRAP_PATH, destination,
                                            group, triples);
        EXPECT_EQ(r.sent.err, "");
        EXPECT_EQ(r.sent.status, 0);
        EXPECT_NE(r.line, "") << "no trap arrived:\n" << daemon_.log();
        return r.line;
    }

    std::string port_;
    SnmptrapdProcess daemon_;
};

// Every type, then a standard object by its own name and two more
// attributes that share a value slot with earlier ones.
Args every_type() {
    Args triples = every_type_triples();
    triples.insert(triples.end(), {"1.3.6.1.2.1.1.5.0", "-S", "station", "cnt2",
                                   "-T", "5", "int2", "-E", "9"});
    return triples;
}

void expect_every_binding(const std::string& line, const std::string& group) {
    std::vector<std::string> want = every_type_logged(group);
    want.insert(want.end(),
                {".1.3.6.1.2.1.1.5.0 = STRING: \"station\"",
                 kE + ".2.1.22.4.99.110.116.50 = Timeticks: (5) 0:00:00.05",
                 kE + ".2.1.14.4.105.110.116.50 = INTEGER: 9"});
    EXPECT_EQ(missing_in_order(line, want), "") << "in: " << line;
}

TEST_F(Snmptrapd, EveryTypeArrivesOverIpv4) {
    std::string line = send_and_receive(
        "snmp://e2e-community@127.0.0.1:" + port_, "e2e-v4", every_type());
    expect_every_binding(line, "e2e-v4");
    EXPECT_NE(daemon_.log().find("[UDP: [127.0.0.1]:"), std::string::npos);
}

TEST_F(Snmptrapd, EveryTypeArrivesOverIpv6) {
    std::string line = send_and_receive(
        "snmp://e2e-community@[::1]:" + port_ + "/", "e2e-v6", every_type());
    expect_every_binding(line, "e2e-v6");
    EXPECT_NE(daemon_.log().find("[UDP/IPv6: [::1]:"), std::string::npos);
}

TEST_F(Snmptrapd, WrongCommunityIsNotLogged) {
    Args argv = {"sendtrap", "127.0.0.1:" + port_, "o",
                 "1",        "e2e-public",         "low"};
    ProcessResult r = run_process(SENDTRAP_PATH, argv, {});
    EXPECT_EQ(r.status, 0);
    // A trap with the right community sent afterwards arrives; the first
    // one, with the default community, must not have.
    send_and_receive("snmp://e2e-community@127.0.0.1:" + port_, "e2e-after",
                     {});
    EXPECT_EQ(daemon_.log().find("e2e-public"), std::string::npos);
}

}  // namespace
