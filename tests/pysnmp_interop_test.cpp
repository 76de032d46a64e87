// sendtrap against a second, independent SNMP stack: pysnmp 4.4's
// notification receiver on loopback ports.  Every binding of what it decodes
// is compared with what was sent (type and value), informs must be
// acknowledged by it, and SNMPv3 goes over every authentication and privacy
// protocol the two stacks share.
#include <gtest/gtest.h>
#include <time.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/hex.h"
#include "support/process.h"
#include "support/pysnmp.h"
#include "support/sendtrap_run.h"
#include "support/snmptrapd.h"

void PrintTo(const PysnmpBinding& b, std::ostream* os) {
    *os << b.oid << " = " << b.type << ": " << b.value;
}

namespace {

using Args = std::vector<std::string>;

// Set in every file the tests write, so that the OIDs below do not hang on
// the build's default.
const std::string kE = "1.3.6.1.4.1.99999.7";
const std::string kEnterpriseLine = "enterprise " + kE + "\n";

const std::string kAuthPass = "auth-passphrase-1";
const std::string kPrivPass = "priv-passphrase-2";

// The protocols both stacks offer, by sendtrap's names.
const char* const kAuths[] = {"SHA", "SHA-224", "SHA-256", "SHA-384",
                              "SHA-512"};
const char* const kPrivs[] = {"AES", "AES-192", "AES-256", "AES-192-C",
                              "AES-256-C"};

// The host's uptime in hundredths of a second, as the library reads it.
int64_t uptime_centiseconds() {
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);
    return int64_t{t.tv_sec} * 100 + t.tv_nsec / 10000000;
}

// E.2.1.T.N.b1...bN: the attribute table's column T, indexed by the name.
std::string attribute_oid(int column, const std::string& name) {
    std::string oid = kE + ".2.1." + std::to_string(column) + "." +
                      std::to_string(name.size());
    for (const unsigned char c : name) {
        oid += "." + std::to_string(c);
    }
    return oid;
}

// What pysnmp decodes after sysUpTime.0 and snmpTrapOID.0 from a trap with
// origin 10.0.0.7, the group, priority medium and every_type_triples().
// SNMPv1 has its own names for the counter and gauge types.
std::vector<PysnmpBinding> every_type_bindings(const std::string& group,
                                               bool v1) {
    const std::string counter = v1 ? "Counter" : "Counter32";
    const std::string gauge = v1 ? "Gauge" : "Gauge32";
    return {
        {kE + ".1.1.0", "OctetString", hex_of(std::string("10.0.0.7"))},
        {kE + ".1.2.0", "OctetString", hex_of(group)},
        {kE + ".1.3.0", "Integer", "2"},
        {"1.3.6.1.6.3.18.1.3.0", "IpAddress", "10.0.0.7"},
        {attribute_oid(19, "addr"), "IpAddress", "10.1.2.3"},
        {attribute_oid(20, "cnt"), counter, "4294967295"},
        {attribute_oid(14, "enum"), "Integer", "-7"},
        // net-snmp's float: tag 9f 78, length 4, IEEE 754 single 2.5.
        {attribute_oid(7, "flt"), "Opaque", "9f780440200000"},
        {attribute_oid(21, "gau"), gauge, "7"},
        {attribute_oid(5, "int"), "Integer", "3"},
        {attribute_oid(17, "oid"), "ObjectIdentifier", "1.3.6.1.4.1"},
        {attribute_oid(9, "str"), "OctetString",
         hex_of(std::string("hello world"))},
        {attribute_oid(22, "tt"), "TimeTicks", "360000"},
        // Unsigned32 shares Gauge32's tag, and pysnmp names it so.
        {attribute_oid(13, "unix"), gauge, "1700000000"},
        {attribute_oid(16, "oct"), "OctetString", "0aff01"},
    };
}

Args every_type_args(const std::string& destination, const std::string& group) {
    Args args = {destination, "10.0.0.7", "100", group, "medium"};
    const Args triples = every_type_triples();
    args.insert(args.end(), triples.begin(), triples.end());
    return args;
}

// An SNMPv2 notification of every_type_args(): sysUpTime.0 within the
// uptimes read before and after it was sent, then every binding exactly.
void expect_every_type(const PysnmpNotification& n, const std::string& group,
                       int64_t uptime_before, int64_t uptime_after) {
    ASSERT_FALSE(n.bindings.empty()) << n.line;
    EXPECT_EQ(n.bindings[0].oid, "1.3.6.1.2.1.1.3.0") << n.line;
    EXPECT_EQ(n.bindings[0].type, "TimeTicks") << n.line;
    const int64_t uptime = std::stoll(n.bindings[0].value);
    EXPECT_GE(uptime, uptime_before) << n.line;
    EXPECT_LE(uptime, uptime_after) << n.line;
    std::vector<PysnmpBinding> want = {
        n.bindings[0],
        {"1.3.6.1.6.3.1.1.4.1.0", "ObjectIdentifier", kE + ".0.100"},
    };
    const std::vector<PysnmpBinding> rest = every_type_bindings(group, false);
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_EQ(n.bindings, want) << n.line;
}

class PysnmpInterop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pysnmp_missing(), "");
        dir_ = make_temp_dir();
    }
    void TearDown() override {
        if (!dir_.empty()) {
            remove_tree(dir_);
        }
    }

    std::string config(const std::string& text) {
        return write_netmgt_config(dir_, kEnterpriseLine + text);
    }

    ProcessResult sendtrap(const std::string& config_path, const Args& args) {
        return run_sendtrap(SENDTRAP_PATH, config_path, args);
    }

    std::string dir_;
};

// A block for one destination at the receiver.
std::string block(const std::string& name, const std::string& address,
                  const std::string& settings) {
    return "destination " + name + "\n    address " + address + "\n" + settings;
}

// Traps and informs over either address family, every binding exactly;
// pysnmp answers an inform itself, and the run ends with status 0 only
// once that Response came (retries 0: one copy).
TEST_F(PysnmpInterop, V2cTrapAndInformCarryEveryTypeExactly) {
    struct Case {
        const char* notify;
        const char* listen;
        std::string destination_host;
        const char* pdu;
    };
    const Case cases[] = {
        {"trap", "127.0.0.1", "127.0.0.1", "SNMPv2TrapPDU"},
        {"inform", "127.0.0.1", "127.0.0.1", "InformRequestPDU"},
        {"inform", "::1", "[::1]", "InformRequestPDU"},
    };
    for (const Case& c : cases) {
        PysnmpReceiver receiver;
        ASSERT_TRUE(receiver.start(c.listen, {"v2c-community"}, {}))
            << receiver.errors();
        const std::string file =
            config(block("station", c.destination_host + ":" + receiver.port(),
                         std::string("    notify ") + c.notify + "\n" +
                             "    community v2c-community\n"
                             "    timeout 2\n"
                             "    retries 0\n"));
        const std::string group = std::string(c.notify) + "-" + c.listen;
        const int64_t before = uptime_centiseconds();
        const ProcessResult r =
            sendtrap(file, every_type_args("station", group));
        EXPECT_EQ(r.err, "") << group;
        EXPECT_EQ(r.status, 0) << group;
        const std::optional<PysnmpNotification> n = receiver.next();
        const int64_t after = uptime_centiseconds();
        ASSERT_TRUE(n.has_value()) << receiver.output() << receiver.errors();
        EXPECT_EQ(n->version, "2c");
        EXPECT_EQ(n->pdu, c.pdu);
        EXPECT_EQ(n->security_name, "v2c-community");
        EXPECT_EQ(n->transport.rfind(c.destination_host + ":", 0), 0u)
            << n->transport;
        expect_every_type(*n, group, before, after);
    }
}

// The SNMPv1 Trap-PDU as pysnmp reads it off the wire: enterprise,
// agent-addr (the origin when it is an IPv4 literal, else the sending
// address), generic-trap 6, specific-trap the agent number, and the
// bindings without sysUpTime.0 and snmpTrapOID.0.
TEST_F(PysnmpInterop, V1TrapIsDecoded) {
    PysnmpReceiver receiver;
    ASSERT_TRUE(receiver.start("127.0.0.1", {"v1-community"}, {}))
        << receiver.errors();
    const std::string file =
        config(block("old", "127.0.0.1:" + receiver.port(),
                     "    version 1\n    community v1-community\n"));
    struct Case {
        std::string origin;
        std::string agent_addr;
        std::vector<PysnmpBinding> bindings;
    };
    const Case cases[] = {
        {"10.0.0.7", "10.0.0.7", every_type_bindings("v1-10.0.0.7", true)},
        {"host7",
         "127.0.0.1",
         {{kE + ".1.1.0", "OctetString", hex_of(std::string("host7"))},
          {kE + ".1.2.0", "OctetString", hex_of(std::string("v1-host7"))},
          {kE + ".1.3.0", "Integer", "2"},
          {attribute_oid(20, "count"), "Counter", "17"}}},
    };
    for (const Case& c : cases) {
        const std::string group = "v1-" + c.origin;
        Args args = {"old", c.origin, "4242", group, "medium"};
        const Args triples = c.origin == "host7" ? Args{"count", "-C", "17"}
                                                 : every_type_triples();
        args.insert(args.end(), triples.begin(), triples.end());
        const int64_t before = uptime_centiseconds();
        const ProcessResult r = sendtrap(file, args);
        EXPECT_EQ(r.err, "") << c.origin;
        EXPECT_EQ(r.status, 0) << c.origin;
        const std::optional<PysnmpNotification> n = receiver.next();
        ASSERT_TRUE(n.has_value()) << receiver.output() << receiver.errors();
        EXPECT_EQ(n->version, "1");
        EXPECT_EQ(n->pdu, "TrapPDU");
        EXPECT_EQ(n->security_name, "v1-community");
        EXPECT_EQ(n->enterprise, kE);
        EXPECT_EQ(n->agent_addr, c.agent_addr);
        EXPECT_EQ(n->generic_trap, 6);
        EXPECT_EQ(n->specific_trap, 4242);
        EXPECT_GE(n->time_stamp, before) << n->line;
        EXPECT_LE(n->time_stamp, uptime_centiseconds()) << n->line;
        EXPECT_EQ(n->bindings, c.bindings) << n->line;
    }
}

// The manual's linkDown example, run as a process, in SNMPv2c traps and
// informs and SNMPv3 authPriv informs: pysnmp decodes its OID, each binding
// as sent and the Counter64 at its largest.
TEST_F(PysnmpInterop, TheLinkDownExampleIsDecodedExactly) {
    PysnmpReceiver receiver;
    ASSERT_TRUE(receiver.start(
        "127.0.0.1", {"public"},
        {{"netops", "SHA-256", kAuthPass, "AES", kPrivPass, ""}}))
        << receiver.errors();
    const std::string at = "127.0.0.1:" + receiver.port();
    const std::string v3 = "    version 3\n    user netops\n    auth SHA-256 " +
                           kAuthPass + "\n    priv AES " + kPrivPass + "\n";
    struct Case {
        std::string settings;
        std::string version;
        std::string pdu;
    };
    const Case cases[] = {
        {"", "2c", "SNMPv2TrapPDU"},
        {"    notify inform\n    retries 0\n", "2c", "InformRequestPDU"},
        {v3 + "    notify inform\n", "3", "InformRequestPDU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version + " " + c.pdu);
        const std::string file = config(block("noc", at, c.settings));
        const ProcessResult r = run_process(LINK_DOWN_EXAMPLE_PATH, {},
                                            {"NETMGT_CONFIG=" + file}, 20000);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        const std::optional<PysnmpNotification> n = receiver.next();
        ASSERT_TRUE(n.has_value()) << receiver.output() << receiver.errors();
        EXPECT_EQ(n->version, c.version);
        EXPECT_EQ(n->pdu, c.pdu);
        ASSERT_FALSE(n->bindings.empty()) << n->line;
        const std::vector<PysnmpBinding> want = {
            n->bindings[0],
            {"1.3.6.1.6.3.1.1.4.1.0", "ObjectIdentifier",
             "1.3.6.1.6.3.1.1.5.3"},
            {"1.3.6.1.2.1.2.2.1.1.2", "Integer", "2"},
            {"1.3.6.1.2.1.2.2.1.7.2", "Integer", "2"},
            {"1.3.6.1.2.1.2.2.1.8.2", "Integer", "2"},
            {"1.3.6.1.2.1.31.1.1.1.6.2", "Counter64", "18446744073709551615"},
        };
        EXPECT_EQ(n->bindings[0].oid, "1.3.6.1.2.1.1.3.0") << n->line;
        EXPECT_EQ(n->bindings, want) << n->line;
    }
}

struct V3Case {
    std::string user;
    std::string notify;
    std::string auth;  // "": noAuthNoPriv
    std::string priv;  // "": no privacy
};

// The file's block for a case, with the receiver's passphrases.
std::string v3_block(const V3Case& c, const std::string& address) {
    std::string settings = "    version 3\n    notify " + c.notify +
                           "\n    timeout 0.5\n    retries 3\n    user " +
                           c.user + "\n";
    if (!c.auth.empty()) {
        settings += "    auth " + c.auth + " " + kAuthPass + "\n";
    }
    if (!c.priv.empty()) {
        settings += "    priv " + c.priv + " " + kPrivPass + "\n";
    }
    return block(c.user, address, settings);
}

// The receiver's user for a case: a trap's user belongs to the sender's
// engine, an inform's to the receiver's.
PysnmpUser v3_user(const V3Case& c, const std::string& sender_engine) {
    return {c.user,
            c.auth,
            c.auth.empty() ? "" : kAuthPass,
            c.priv,
            c.priv.empty() ? "" : kPrivPass,
            c.notify == "trap" ? sender_engine : ""};
}

int security_level(const V3Case& c) {
    return !c.priv.empty() ? 3 : !c.auth.empty() ? 2 : 1;
}

// Sends every case to one receiver listening on listen and checks each
// notification it logged.
void expect_v3_cases(const std::vector<V3Case>& cases,
                     const std::string& listen,
                     const std::string& destination_host,
                     const std::string& dir) {
    // The sender's engine ID, which depends on the enterprise, as its tool
    // prints it.
    const std::string engine = netmgt_engine_id(
        ENGINE_ID_PATH, write_netmgt_config(dir, kEnterpriseLine));
    ASSERT_EQ(engine.size(), 2u + 2 * 21) << engine;
    std::vector<PysnmpUser> users;
    for (const V3Case& c : cases) {
        users.push_back(v3_user(c, engine.substr(2)));
    }
    PysnmpReceiver receiver;
    ASSERT_TRUE(receiver.start(listen, {}, users)) << receiver.errors();
    std::string text = kEnterpriseLine;
    for (const V3Case& c : cases) {
        text += v3_block(c, destination_host + ":" + receiver.port());
    }
    const std::string file = write_netmgt_config(dir, text);
    for (const V3Case& c : cases) {
        const std::string group = "group-" + c.user;
        const int64_t before = uptime_centiseconds();
        const ProcessResult r =
            run_sendtrap(SENDTRAP_PATH, file, every_type_args(c.user, group));
        EXPECT_EQ(r.err, "") << c.user;
        EXPECT_EQ(r.status, 0) << c.user;
        // A run that failed may still have been logged, but sooner.
        const std::optional<PysnmpNotification> n =
            receiver.next(r.status == 0 ? 5000 : 500);
        const int64_t after = uptime_centiseconds();
        if (!n.has_value()) {
            ADD_FAILURE() << c.user << " was not logged:\n"
                          << receiver.output() << receiver.errors();
            continue;
        }
        EXPECT_EQ(n->version, "3") << c.user;
        EXPECT_EQ(n->security_name, c.user);
        EXPECT_EQ(n->security_level, security_level(c)) << c.user;
        EXPECT_EQ(n->pdu,
                  c.notify == "trap" ? "SNMPv2TrapPDU" : "InformRequestPDU")
            << c.user;
        EXPECT_EQ(n->transport.rfind(destination_host + ":", 0), 0u)
            << n->transport;
        expect_every_type(*n, group, before, after);
    }
}

TEST_F(PysnmpInterop, V3EveryLevelOverIpv6) {
    const std::vector<V3Case> cases = {
        {"t-none", "trap", "", ""},
        {"t-sha256", "trap", "SHA-256", ""},
        {"t-sha384-aes192", "trap", "SHA-384", "AES-192"},
        {"t-sha-aes256c", "trap", "SHA", "AES-256-C"},
        {"i-none", "inform", "", ""},
        {"i-sha224", "inform", "SHA-224", ""},
        {"i-sha512", "inform", "SHA-512", ""},
    };
    expect_v3_cases(cases, "::1", "[::1]", dir_);
}

// Every pair of the protocols both stacks offer, each with a user of its
// own: discovery, the time-window check and the inform, acknowledged.
TEST_F(PysnmpInterop, V3AuthPrivInformForEveryProtocolPair) {
    std::vector<V3Case> cases;
    for (const char* auth : kAuths) {
        for (const char* priv : kPrivs) {
            cases.push_back(
                {std::string("i-") + auth + "-" + priv, "inform", auth, priv});
        }
    }
    expect_v3_cases(cases, "127.0.0.1", "127.0.0.1", dir_);
}

// pysnmp drops these informs without a Report the sender can use, so each
// run ends when its time-out does, with that message; pysnmp logs why.
TEST_F(PysnmpInterop, InformRefusalsEndWithinTheirTimeOut) {
    const V3Case known = {"i-known", "inform", "SHA-256", "AES"};
    PysnmpReceiver receiver;
    ASSERT_TRUE(
        receiver.start("127.0.0.1", {"inform-community"}, {v3_user(known, "")}))
        << receiver.errors();
    const std::string address = "127.0.0.1:" + receiver.port();
    const std::string failed = "sendtrap: can't send trap : 14 ";
    const std::string from = " from " + address + " after ";
    const std::string check_auth =
        " (check the user, its security level and the authentication "
        "passphrase on both sides)\n";
    // An SNMPv3 block with the receiver's protocols and these credentials.
    const auto v3 = [](const std::string& user, const std::string& auth_pass,
                       const std::string& priv_pass) {
        return "    version 3\n    notify inform\n    timeout 0.5\n"
               "    retries 1\n    user " +
               user + "\n    auth SHA-256 " + auth_pass + "\n    priv AES " +
               priv_pass + "\n";
    };
    struct Refusal {
        std::string name;
        std::string settings;
        std::string indication;  // pysnmp's reason for dropping it
        std::string message;
    };
    const Refusal refusals[] = {
        // pysnmp authenticates and encrypts its Report of
        // usmStatsWrongDigests with the receiver's keys, which the sender
        // does not have; the library ignores a Report it cannot
        // authenticate.
        {"wrong-auth", v3("i-known", "wrong-passphrase", kPrivPass),
         "AuthenticationFailure",
         failed + "no answer to time synchronisation" + from +
             "2 attempts in 1.0 s" + check_auth},
        // The decrypted ScopedPDU does not decode: no Report.
        {"wrong-priv", v3("i-known", kAuthPass, "wrong-passphrase"),
         "DecryptionError",
         failed + "no acknowledgement" + from +
             "2 attempts in 1.0 s (check the user, its security level and "
             "both passphrases on both sides: a wrong privacy passphrase "
             "draws no answer)\n"},
        // Its Report of usmStatsUnknownUserNames would be authenticated with
        // keys it does not have: it sends none.
        {"stranger", v3("i-stranger", kAuthPass, kPrivPass),
         "UnknownSecurityName",
         failed + "no answer to time synchronisation" + from +
             "2 attempts in 1.0 s" + check_auth},
        {"wrong-community",
         "    notify inform\n"
         "    community other\n"
         "    timeout 0.5\n"
         "    retries 0\n",
         "UnknownCommunityName",
         failed + "no acknowledgement" + from +
             "1 attempt in 0.5 s (if it is up, check that its access rules "
             "take this community: snmptrapd needs authCommunity log)\n"},
    };
    std::string text;
    for (const Refusal& refusal : refusals) {
        text += block(refusal.name, address, refusal.settings);
    }
    const std::string file = config(text);
    for (const Refusal& refusal : refusals) {
        const ProcessResult r =
            sendtrap(file, {refusal.name, "10.0.0.7", "1", "g", "low"});
        EXPECT_EQ(r.err, refusal.message);
        EXPECT_EQ(r.status, 1);
        EXPECT_LT(r.took_ms, 3000) << refusal.name;
        EXPECT_TRUE(receiver.wait_for_failure(refusal.indication))
            << refusal.name << "\n"
            << receiver.output();
    }
    EXPECT_FALSE(receiver.next(200).has_value()) << receiver.output();
}

}  // namespace
