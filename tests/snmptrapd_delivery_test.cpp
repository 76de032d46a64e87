// Informs, several receivers and SNMPv1 against net-snmp's snmptrapd on
// loopback ports: what a real receiver acknowledges and how it decodes
// what the library sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/sendtrap_run.h"
#include "support/snmptrapd.h"
#include "support/snmptrapd_fixture.h"

namespace {

using Args = std::vector<std::string>;

// Base of the OIDs the tests expect: a trap number goes under .0, the library's own bindings under
// .1 and attributes under .2. The leading dot matches how snmptrapd prints numeric OIDs.
const std::string kE = ".1.3.6.1.4.1.8072.9999.9999";
// snmptrapd answers an inform only when its configuration lets the
// community log (or do more).
const std::string kAccess = "authCommunity log inform-community\n";
// Numeric OIDs and no MIB modules, so the log text compared below does not depend on which modules
// the machine has installed.
const Args kNumeric = {"-On", "-m", ""};

class SnmptrapdDelivery : public SnmptrapdTest {
protected:
    std::string config(const std::string& text) {
        return write_netmgt_config(dir_, text);
    }

    ProcessResult sendtrap(const std::string& config_path, const Args& args) {
        return run_sendtrap(SENDTRAP_PATH, config_path, args);
    }
};

// The line of the log that holds text, or "".
std::string line_with(const std::string& log, const std::string& text) {
    for (const std::string& line : split_lines(log)) {
        // The first match wins, so a text has to be unique within one daemon's log; the tests give
        // each run its own group for that.
        if (line.find(text) != std::string::npos) {
            return line;
        }
    }
    return "";
}

TEST_F(SnmptrapdDelivery, InformIsAcknowledgedOverIpv4AndIpv6) {
    const std::string port = free_udp_port();
    ASSERT_NE(port, "");
    SnmptrapdProcess daemon;
    ASSERT_TRUE(daemon.start(kAccess, kNumeric,
                             {"udp:127.0.0.1:" + port, "udp6:[::1]:" + port}))
        << daemon.log();
    for (const std::string& address : {"127.0.0.1:" + port, "[::1]:" + port}) {
        // The two addresses differ in length by 4 whatever the port, so each run gets its own
        // group: with port 50000 they are inform-15 and inform-11, and the wait below cannot be
        // met by the other run's line.
        const std::string group = "inform-" + std::to_string(address.size());
        // A receiver that does not answer would fail the run after 0.5 s.
        const std::string file =
            config("destination station\n    address " + address +
                   "\n    notify inform\n    community inform-community\n"
                   "    timeout 0.5\n    retries 0\n");
        const ProcessResult r =
            sendtrap(file, {"station", "10.0.0.7", "100", group, "high", "note",
                            "-S", "acknowledged"});
        EXPECT_EQ(r.err, "") << address;
        EXPECT_EQ(r.status, 0) << address;
        ASSERT_TRUE(daemon.wait_for("STRING: \"" + group + "\""))
            << daemon.log();
        const std::string line =
            line_with(daemon.log(), "STRING: \"" + group + "\"");
        // Trap number 100 becomes the notification OID by appending .0.100 to the base. It is
        // looked for on the line that holds the group, so both come from the same inform.
        EXPECT_NE(line.find(".1.3.6.1.6.3.1.1.4.1.0 = OID: " + kE + ".0.100"),
                  std::string::npos)
            << line;
        EXPECT_NE(line.find("STRING: \"acknowledged\""), std::string::npos)
            << line;
    }
    // The source address snmptrapd logs shows that one inform came over IPv4 and the other over
    // IPv6, which the bindings alone would not tell.
    EXPECT_NE(daemon.log().find("[UDP: [127.0.0.1]:"), std::string::npos);
    EXPECT_NE(daemon.log().find("[UDP/IPv6: [::1]:"), std::string::npos);
}

// A community snmptrapd does not let log gets no answer: the inform is
// not acknowledged and the run fails.
TEST_F(SnmptrapdDelivery, InformWithACommunityNotAllowedIsNotAcknowledged) {
    const std::string port = free_udp_port();
    ASSERT_NE(port, "");
    SnmptrapdProcess daemon;
    ASSERT_TRUE(daemon.start(kAccess, kNumeric, {"udp:127.0.0.1:" + port}))
        << daemon.log();
    const std::string file =
        config("destination station\n    address 127.0.0.1:" + port +
               "\n    notify inform\n    community other\n"
               "    timeout 0.2\n    retries 1\n");
    const ProcessResult r =
        sendtrap(file, {"station", "o", "1", "refused-group", "low"});
    // One retry makes two attempts, and two waits of 0.2 s make the 0.4 s in the message. The
    // whole text is compared, so a change of wording in the library has to be made here too.
    EXPECT_EQ(r.err,
              "sendtrap: can't send trap : 14 no acknowledgement from "
              "127.0.0.1:" +
                  port +
                  " after 2 attempts in 0.4 s (if it is up, check that its "
                  "access rules take this community: snmptrapd needs "
                  "authCommunity log)\n");
    EXPECT_EQ(r.status, 1);
    // Read after the run has ended, when both attempts have been sent and have timed out.
    EXPECT_EQ(daemon.log().find("refused-group"), std::string::npos);
}

TEST_F(SnmptrapdDelivery, BlockWithTwoReceiversReachesBoth) {
    const std::string first_port = free_udp_port();
    SnmptrapdProcess first;
    ASSERT_TRUE(first.start(kAccess, kNumeric, {"udp:127.0.0.1:" + first_port}))
        << first.log();
    const std::string second_port = free_udp_port();
    SnmptrapdProcess second;
    ASSERT_TRUE(second.start(kAccess, kNumeric, {"udp6:[::1]:" + second_port}))
        << second.log();
    // Addresses in net-snmp's notation.
    const std::string addresses = "    address udp:127.0.0.1:" + first_port +
                                  "\n    address udp6:[::1]:" + second_port +
                                  "\n";
    const std::string file =
        config("destination both\n" + addresses +
               "    notify inform\n    community inform-community\n"
               "    acknowledge all\n    timeout 0.5\n    retries 1\n");
    const ProcessResult r =
        sendtrap(file, {"both", "10.0.0.7", "7", "two-receivers", "low"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Each daemon has its own log, so each is searched: the exit status alone does not show which
    // receiver logged the inform.
    for (const SnmptrapdProcess* d : {&first, &second}) {
        EXPECT_TRUE(d->wait_for("STRING: \"two-receivers\"")) << d->log();
    }
}

// snmptrapd decodes the SNMPv1 Trap-PDU: enterprise, agent-addr,
// generic-trap, specific-trap and the bindings.
TEST_F(SnmptrapdDelivery, Version1TrapIsDecoded) {
    const std::string port = free_udp_port();
    SnmptrapdProcess daemon;
    Args options = kNumeric;
    // Replaces snmptrapd's log layout with labelled fields, added after the numeric options, which
    // still apply. The final newline ends each trap's entry, and line_with depends on that to
    // return one trap.
    options.insert(options.end(),
                   {"-F",
                    "v%s enterprise=%N agent=%a generic=%w specific=%q "
                    "community=%u %v\n"});
    ASSERT_TRUE(daemon.start("authCommunity log v1-community\n", options,
                             {"udp:127.0.0.1:" + port}))
        << daemon.log();
    const std::string file =
        config("destination old\n    address 127.0.0.1:" + port +
               "\n    version 1\n    community v1-community\n");
    struct Case {
        std::string origin;
        std::string agent;
    };
    for (const Case& c :
         {Case{"10.0.0.7", "10.0.0.7"}, Case{"host7", "127.0.0.1"}}) {
        const std::string group = "v1-" + c.origin;
        const ProcessResult r = sendtrap(file, {"old", c.origin, "4242", group,
                                                "medium", "count", "-C", "17"});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        ASSERT_TRUE(daemon.wait_for("STRING: \"" + group + "\""))
            << daemon.log();
        const std::string line =
            line_with(daemon.log(), "STRING: \"" + group + "\"");
        // With -On snmptrapd writes %q with a leading dot, as it does for
        // net-snmp's own snmptrap -v 1.
        const std::string head = "v0 enterprise=" + kE + " agent=" + c.agent +
                                 " generic=6 specific=.4242 "
                                 "community=v1-community ";
        // Compares the start of the line rather than searching it, so the fields must come first
        // and in this order. Generic 6 is enterpriseSpecific, which leaves trap number 4242 to the
        // specific field. An empty line fails here without an exception, as substr(0, n) accepts
        // it.
        EXPECT_EQ(line.substr(0, head.size()), head) << line;
        // The origin is also sent as a string binding, so host7 still reaches the receiver
        // although agent-addr cannot hold it.
        EXPECT_NE(line.find(kE + ".1.1.0 = STRING: \"" + c.origin + "\""),
                  std::string::npos)
            << line;
        EXPECT_NE(line.find(kE + ".1.3.0 = INTEGER: 2"), std::string::npos)
            << line;
        // The attribute's name is its index: the length, then one arc per character. For count
        // that is 5, then 99.111.117.110.116.
        EXPECT_NE(
            line.find(kE + ".2.1.20.5.99.111.117.110.116 = Counter32: 17"),
            std::string::npos)
            << line;
        EXPECT_EQ(line.find(".1.3.6.1.6.3.1.1.4.1.0"), std::string::npos)
            << "snmpTrapOID.0 is not repeated in an SNMPv1 trap: " << line;
    }
}

}  // namespace
