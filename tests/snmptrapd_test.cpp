// End to end: sendtrap with the real library, received and decoded by
// net-snmp's snmptrapd on a loopback port, over IPv4 and IPv6.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace {

using Args = std::vector<std::string>;

const std::string kE = ".1.3.6.1.4.1.8072.9999.9999";

// A UDP port free on both loopback addresses just now.
std::string free_port() {
    for (int attempt = 0; attempt < 20; attempt++) {
        int v4 = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(v4, reinterpret_cast<sockaddr*>(&a), len);
        getsockname(v4, reinterpret_cast<sockaddr*>(&a), &len);
        int v6 = socket(AF_INET6, SOCK_DGRAM, 0);
        sockaddr_in6 b{};
        b.sin6_family = AF_INET6;
        b.sin6_addr = in6addr_loopback;
        b.sin6_port = a.sin_port;
        bool both = bind(v6, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0;
        close(v4);
        close(v6);
        if (both) {
            return std::to_string(ntohs(a.sin_port));
        }
    }
    return "";
}

bool wait_for(const std::string& path, const std::string& text, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (read_file(path).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class Snmptrapd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::string(SNMPTRAPD_PATH), "")
            << "snmptrapd is not installed (Debian package snmptrapd)";
        dir_ = make_temp_dir();
        port_ = free_port();
        ASSERT_NE(port_, "");
        // Not named snmptrapd.conf: snmptrapd rewrites that file in its
        // persistent directory when it stops.
        std::ofstream(dir_ + "/access.conf") << "authCommunity log e2e-community\n";
        start_daemon({"-On", "-M", dir_, "-m", ""});
    }

    // Starts snmptrapd with numeric output and no MIBs, or with the options
    // given.
    void start_daemon(const Args& mib_options) {
        stop_process(&daemon_);
        log_ = dir_ + "/traps-" + std::to_string(++daemons_) + ".log";
        Args argv = {"snmptrapd", "-f", "-n", "-C", "-c", dir_ + "/access.conf",
                     "-Lf", log_};
        argv.insert(argv.end(), mib_options.begin(), mib_options.end());
        argv.push_back("udp:127.0.0.1:" + port_ + ",udp6:[::1]:" + port_);
        daemon_ = start_process(SNMPTRAPD_PATH, argv, {"SNMP_PERSISTENT_DIR=" + dir_});
        ASSERT_TRUE(wait_for(log_, "NET-SNMP version", 10000))
            << "snmptrapd did not start: " << read_file(log_);
    }

    void TearDown() override {
        stop_process(&daemon_);
        remove_tree(dir_);
    }

    // Sends a trap of group group; returns the line snmptrapd logged for it.
    std::string send_and_receive(const std::string& destination,
                                 const std::string& group, const Args& triples) {
        Args argv = {"sendtrap", destination, "10.0.0.7", "100", group, "medium"};
        argv.insert(argv.end(), triples.begin(), triples.end());
        ProcessResult r = run_process(SENDTRAP_PATH, argv, {});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        const std::string marker = "STRING: \"" + group + "\"";
        EXPECT_TRUE(wait_for(log_, marker, 10000)) << "no trap arrived:\n" << read_file(log_);
        for (const std::string& line : split_lines(read_file(log_))) {
            if (line.find(marker) != std::string::npos) {
                return line;
            }
        }
        return "";
    }

    std::string dir_;
    std::string log_;
    std::string port_;
    int daemons_ = 0;
    Child daemon_;
};

const Args kEveryType = {
    "addr", "-A", "10.1.2.3",    "cnt", "-C", "4294967295",
    "enum", "-E", "-7",          "flt", "-F", "2.5",
    "gau", "-G", "7",            "int", "-I", "3",
    "oid", "-O", "1.3.6.1.4.1",  "str", "-S", "hello world",
    "tt", "-T", "360000",        "unix", "-U", "1700000000",
    "oct", "-X", "0a:ff:1",      "1.3.6.1.2.1.1.5.0", "-S", "station",
    "cnt2", "-T", "5",           "int2", "-E", "9",
};

void expect_every_binding(const std::string& line, const std::string& group) {
    const std::vector<std::string> want = {
        ".1.3.6.1.2.1.1.3.0 = Timeticks: (",
        ".1.3.6.1.6.3.1.1.4.1.0 = OID: " + kE + ".0.100",
        kE + ".1.1.0 = STRING: \"10.0.0.7\"",
        kE + ".1.2.0 = STRING: \"" + group + "\"",
        kE + ".1.3.0 = INTEGER: 2",
        ".1.3.6.1.6.3.18.1.3.0 = IpAddress: 10.0.0.7",
        kE + ".2.1.19.4.97.100.100.114 = IpAddress: 10.1.2.3",
        kE + ".2.1.20.3.99.110.116 = Counter32: 4294967295",
        kE + ".2.1.14.4.101.110.117.109 = INTEGER: -7",
        kE + ".2.1.7.3.102.108.116 = Opaque: Float: 2.500000",
        kE + ".2.1.21.3.103.97.117 = Gauge32: 7",
        kE + ".2.1.5.3.105.110.116 = INTEGER: 3",
        kE + ".2.1.17.3.111.105.100 = OID: .1.3.6.1.4.1",
        kE + ".2.1.9.3.115.116.114 = STRING: \"hello world\"",
        kE + ".2.1.22.2.116.116 = Timeticks: (360000) 1:00:00.00",
        kE + ".2.1.13.4.117.110.105.120 = Gauge32: 1700000000",
        kE + ".2.1.16.3.111.99.116 = Hex-STRING: 0A FF 01",
        ".1.3.6.1.2.1.1.5.0 = STRING: \"station\"",
        kE + ".2.1.22.4.99.110.116.50 = Timeticks: (5) 0:00:00.05",
        kE + ".2.1.14.4.105.110.116.50 = INTEGER: 9",
    };
    size_t from = 0;
    for (const std::string& w : want) {
        size_t at = line.find(w, from);
        EXPECT_NE(at, std::string::npos) << "missing or out of order: " << w << "\nin: " << line;
        if (at != std::string::npos) {
            from = at + w.size();
        }
    }
}

TEST_F(Snmptrapd, EveryTypeArrivesOverIpv4) {
    std::string line = send_and_receive("snmp://e2e-community@127.0.0.1:" + port_,
                                        "e2e-v4", kEveryType);
    expect_every_binding(line, "e2e-v4");
    EXPECT_NE(read_file(log_).find("[UDP: [127.0.0.1]:"), std::string::npos);
}

TEST_F(Snmptrapd, EveryTypeArrivesOverIpv6) {
    std::string line = send_and_receive("snmp://e2e-community@[::1]:" + port_ + "/",
                                        "e2e-v6", kEveryType);
    expect_every_binding(line, "e2e-v6");
    EXPECT_NE(read_file(log_).find("[UDP/IPv6: [::1]:"), std::string::npos);
}

TEST_F(Snmptrapd, WrongCommunityIsNotLogged) {
    Args argv = {"sendtrap", "127.0.0.1:" + port_, "o", "1", "e2e-public", "low"};
    ProcessResult r = run_process(SENDTRAP_PATH, argv, {});
    EXPECT_EQ(r.status, 0);
    // A trap with the right community sent afterwards arrives; the first
    // one, with the default community, must not have.
    send_and_receive("snmp://e2e-community@127.0.0.1:" + port_, "e2e-after", {});
    EXPECT_EQ(read_file(log_).find("e2e-public"), std::string::npos);
}

// A receiver that loads NETMGT-TRAP-MIB prints the trap's objects by name.
// (The IETF base modules it imports come from the stand-ins in tests/mibs.)
// With the MIB module loaded, the receiver names the trap's objects and
// each attribute by its column and its name.
TEST_F(Snmptrapd, ReceiverWithTheMibPrintsNames) {
    start_daemon({"-M", MIB_DIRS, "-m", "NETMGT-TRAP-MIB"});
    std::string line = send_and_receive("snmp://e2e-community@127.0.0.1:" + port_,
                                        "e2e-mib", kEveryType);
    const std::string m = "NETMGT-TRAP-MIB::";
    for (const std::string& want : {
             m + "netmgtOrigin.0 = STRING: \"10.0.0.7\"",
             m + "netmgtGroup.0 = STRING: \"e2e-mib\"",
             m + "netmgtPriority.0 = INTEGER: 2",
             m + "netmgtAttributeIpAddress.\"addr\" = IpAddress: 10.1.2.3",
             m + "netmgtAttributeCounter.\"cnt\" = Counter32: 4294967295",
             m + "netmgtAttributeEnumeration.\"enum\" = INTEGER: -7",
             m + "netmgtAttributeFloat.\"flt\" = Opaque: Float: 2.500000",
             m + "netmgtAttributeGauge.\"gau\" = Gauge32: 7",
             m + "netmgtAttributeInteger.\"int\" = INTEGER: 3",
             m + "netmgtAttributeObjectId.\"oid\" = OID: SNMPv2-SMI::enterprises",
             m + "netmgtAttributeString.\"str\" = STRING: \"hello world\"",
             m + "netmgtAttributeTimeTicks.\"tt\" = Timeticks: (360000) 1:00:00.00",
             m + "netmgtAttributeUnixTime.\"unix\" = Gauge32: 1700000000",
             m + "netmgtAttributeOctets.\"oct\" = Hex-STRING: 0A FF 01",
         }) {
        EXPECT_NE(line.find(want), std::string::npos) << want << "\nin: " << line;
    }
}

}  // namespace
