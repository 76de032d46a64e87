// A receiver that loads NETMGT-TRAP-MIB from the build's share/netmgt/mibs,
// as the README shows (snmptrapd -M -DIR -m NETMGT-TRAP-MIB): without the
// IETF modules on net-snmp's path (stock Debian) it takes the stand-ins
// beside our module, names every binding and says nothing about MIBs;
// where the system has its own SNMPv2-SMI, SNMPv2-TC and SNMPv2-CONF,
// those are loaded and ours stay unused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/snmptrapd.h"

namespace {

using Args = std::vector<std::string>;

const std::string kMibDir = MIB_DIR;
const std::string kM = "NETMGT-TRAP-MIB::";

// The bindings of a trap as snmptrapd logs them: tab-separated, one line.
std::vector<std::string> bindings_of(const std::string& line) {
    std::vector<std::string> bindings;
    std::istringstream in(line);
    for (std::string binding; std::getline(in, binding, '\t');) {
        bindings.push_back(binding);
    }
    return bindings;
}

class MibReceiver : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(snmptrapd_missing(), "");
        port_ = free_udp_port();
        ASSERT_NE(port_, "");
        // net-snmp's own path starts with $HOME/.snmp/mibs: the daemon gets
        // a home of the test's, empty unless a test puts modules there.
        home_ = make_temp_dir();
    }
    void TearDown() override {
        daemon_.stop();
        remove_tree(home_);
    }

    void start(const std::string& mib_dirs, const std::string& modules) {
        ASSERT_TRUE(daemon_.start("authCommunity log mib-community\n",
                                  {"-M", mib_dirs, "-m", modules},
                                  {"udp:127.0.0.1:" + port_},
                                  {"HOME=" + home_}))
            << "snmptrapd did not start: " << daemon_.log() << daemon_.output();
    }

    // Sends a trap of group group; returns the line snmptrapd logged for it.
    std::string send_and_receive(const std::string& group,
                                 const Args& triples) {
        TrapReceived r = ::send_and_receive(
            daemon_, SENDTRAP_PATH, "snmp://mib-community@127.0.0.1:" + port_,
            group, triples);
        EXPECT_EQ(r.sent.err, "");
        EXPECT_EQ(r.sent.status, 0);
        EXPECT_NE(r.line, "") << "no trap arrived:\n" << daemon_.log();
        return r.line;
    }

    // net-snmp reports a module it cannot find or link when it loads the
    // MIBs, before it logs that it runs: nothing but the directories it
    // made in its fresh persistent directory may come before that, and
    // nothing at all on the daemon's standard output or error.
    void expect_no_mib_messages() {
        const std::string log = daemon_.log();
        for (const std::string& line :
             split_lines(log.substr(0, log.find("NET-SNMP version")))) {
            EXPECT_EQ(
                line.rfind("Created directory: " + daemon_.dir() + "/", 0), 0u)
                << line;
        }
        for (const char* phrase :
             {"Cannot find module", "Did not find", "Unlinked OID",
              "Undefined identifier", "Cannot adopt", "MIB search path"}) {
            EXPECT_EQ(log.find(phrase), std::string::npos) << phrase << " in:\n"
                                                           << log;
        }
        EXPECT_EQ(daemon_.output(), "");
    }

    std::string port_;
    std::string home_;
    SnmptrapdProcess daemon_;
};

// Stock Debian: with the directory put before net-snmp's own (the README's
// -M -DIR) or after them (-M +DIR), our module and the stand-ins load.
class StockReceiver : public MibReceiver,
                      public ::testing::WithParamInterface<const char*> {};

TEST_P(StockReceiver, NamesEveryBinding) {
    start(GetParam() + kMibDir, "NETMGT-TRAP-MIB");
    Args triples = every_type_triples();
    std::string line = send_and_receive("mib-stock", triples);
    for (const std::string& want : {
             std::string("SNMPv2-MIB::sysUpTime.0 = Timeticks: ("),
             "SNMPv2-MIB::snmpTrapOID.0 = OID: " + kM + "netmgtTraps.100",
             std::string(
                 "SNMP-COMMUNITY-MIB::snmpTrapAddress.0 = IpAddress: 10.0.0.7"),
             kM + "netmgtOrigin.0 = STRING: \"10.0.0.7\"",
             kM + "netmgtGroup.0 = STRING: \"mib-stock\"",
             kM + "netmgtPriority.0 = INTEGER: 2",
             kM + "netmgtAttributeIpAddress.\"addr\" = IpAddress: 10.1.2.3",
             kM + "netmgtAttributeCounter.\"cnt\" = Counter32: 4294967295",
             kM + "netmgtAttributeEnumeration.\"enum\" = INTEGER: -7",
             kM + "netmgtAttributeFloat.\"flt\" = Opaque: Float: 2.500000",
             kM + "netmgtAttributeGauge.\"gau\" = Gauge32: 7",
             kM + "netmgtAttributeInteger.\"int\" = INTEGER: 3",
             kM + "netmgtAttributeObjectId.\"oid\" = OID: "
                  "SNMPv2-SMI::enterprises",
             kM + "netmgtAttributeString.\"str\" = STRING: \"hello world\"",
             kM + "netmgtAttributeTimeTicks.\"tt\" = Timeticks: (360000) "
                  "1:00:00.00",
             kM + "netmgtAttributeUnixTime.\"unix\" = Gauge32: 1700000000",
             kM + "netmgtAttributeOctets.\"oct\" = Hex-STRING: 0A FF 01",
         }) {
        EXPECT_NE(line.find(want), std::string::npos)
            << want << "\nin: " << line;
    }
    // A binding that no module names is shown under the nearest node
    // SNMPv2-SMI defines, such as SNMPv2-SMI::internet.2.1.1.3.0.
    for (const std::string& binding : bindings_of(line)) {
        EXPECT_NE(binding.rfind("SNMPv2-SMI::", 0), 0u) << binding;
    }
    expect_no_mib_messages();
}

INSTANTIATE_TEST_SUITE_P(DirectoryFirstOrLast, StockReceiver,
                         ::testing::Values("-", "+"), [](const auto& instance) {
                             return std::string(instance.param[0] == '-'
                                                    ? "Prepended"
                                                    : "Appended");
                         });

// A system that has the IETF modules: stand-ins for them in
// $HOME/.snmp/mibs, the first directory of net-snmp's own path, each our
// stand-in with one more object (under private, at arc) that tells it apart.
class SystemModules : public MibReceiver {
protected:
    void SetUp() override {
        MibReceiver::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // Where net-snmp's own directories already hold SNMPv2-SMI (Debian's
        // snmp-mibs-downloader), those come after $HOME's and win over it.
        for (const char* dir :
             {"/usr/share/snmp/mibs", "/usr/share/snmp/mibs/iana",
              "/usr/share/snmp/mibs/ietf"}) {
            for (const char* name : {"SNMPv2-SMI", "SNMPv2-SMI.txt"}) {
                if (std::filesystem::exists(std::string(dir) + "/" + name)) {
                    GTEST_SKIP()
                        << dir << " holds " << name
                        << ": this machine has the IETF modules already";
                }
            }
        }
        const std::string dir = home_ + "/.snmp/mibs";
        std::filesystem::create_directories(dir);
        install_copy(dir, "SNMPv2-SMI", "installedSmiMarker", 99);
        install_copy(dir, "SNMPv2-TC", "installedTcMarker", 98);
        install_copy(dir, "SNMPv2-CONF", "installedConfMarker", 97);
    }

    static void install_copy(const std::string& dir, const std::string& module,
                             const std::string& marker, int arc) {
        std::string text = read_file(kMibDir + "/" + module + ".txt");
        const std::string begin = module + " DEFINITIONS ::= BEGIN\n";
        const size_t at = text.find(begin);
        const size_t end = text.rfind("\nEND");
        ASSERT_NE(at, std::string::npos) << module;
        ASSERT_NE(end, std::string::npos) << module;
        text.insert(end + 1, marker + " OBJECT IDENTIFIER ::= { private " +
                                 std::to_string(arc) + " }\n\n");
        if (module != "SNMPv2-SMI") {
            text.insert(at + begin.size(),
                        "\nIMPORTS private FROM SNMPv2-SMI;\n");
        }
        std::ofstream(dir + "/" + module) << text;
    }

    // A trap with our counter and one OID attribute per marker.
    std::string send_markers(const std::string& group) {
        return send_and_receive(
            group, {"cnt", "-C", "5", "smi", "-O", "1.3.6.1.4.99", "tc", "-O",
                    "1.3.6.1.4.98", "conf", "-O", "1.3.6.1.4.97"});
    }
};

// The README's line: the system's SNMPv2-SMI is the one loaded, the only
// one of the three that net-snmp reads for our module (all it takes from
// SNMPv2-TC and SNMPv2-CONF are macros it knows by name); loading those two
// by name as well shows that theirs are found too.
TEST_F(SystemModules, WinOverTheStandIns) {
    start("-" + kMibDir, "NETMGT-TRAP-MIB");
    std::string line = send_markers("mib-system");
    for (const std::string& want :
         {kM + "netmgtAttributeCounter.\"cnt\" = Counter32: 5",
          kM + "netmgtAttributeObjectId.\"smi\" = OID: "
               "SNMPv2-SMI::installedSmiMarker"}) {
        EXPECT_NE(line.find(want), std::string::npos)
            << want << "\nin: " << line;
    }
    expect_no_mib_messages();

    start("-" + kMibDir, "NETMGT-TRAP-MIB:SNMPv2-TC:SNMPv2-CONF");
    line = send_markers("mib-system-all");
    for (const std::string& want :
         {kM + "netmgtAttributeCounter.\"cnt\" = Counter32: 5",
          kM + "netmgtAttributeObjectId.\"smi\" = OID: "
               "SNMPv2-SMI::installedSmiMarker",
          kM + "netmgtAttributeObjectId.\"tc\" = OID: "
               "SNMPv2-TC::installedTcMarker",
          kM + "netmgtAttributeObjectId.\"conf\" = OID: "
               "SNMPv2-CONF::installedConfMarker"}) {
        EXPECT_NE(line.find(want), std::string::npos)
            << want << "\nin: " << line;
    }
    expect_no_mib_messages();
}

// Why the README puts the directory first: net-snmp takes a module found
// twice from the directory that comes later on its path, and -M +DIR
// appends, so there our stand-in shadows the system's SNMPv2-SMI.
TEST_F(SystemModules, AreShadowedByAnAppendedDirectory) {
    start("+" + kMibDir, "NETMGT-TRAP-MIB");
    std::string line = send_markers("mib-appended");
    const std::string ours =
        kM + "netmgtAttributeObjectId.\"smi\" = OID: SNMPv2-SMI::private.99";
    EXPECT_NE(line.find(ours), std::string::npos) << ours << "\nin: " << line;
    EXPECT_EQ(line.find("installedSmiMarker"), std::string::npos) << line;
}

}  // namespace
