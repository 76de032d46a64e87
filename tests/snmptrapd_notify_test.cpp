// Notifications named by their OID, with bindings named by OID, through
// sessions of the C interface to net-snmp's snmptrapd -On: what it logs is
// the snmpTrapOID.0 and each binding as sent, in SNMPv1 (RFC 3584 fields),
// SNMPv2c and SNMPv3, traps and informs; and what the library refuses,
// with nothing sent.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "netmgt.h"
#include "support/process.h"
#include "support/sendtrap_run.h"
#include "support/snmptrapd.h"
#include "support/snmptrapd_fixture.h"

namespace {

// Arc of the library's own bindings: .1.1.0 is the origin, .1.2.0 the group and .1.3.0 the
// priority. Bindings named by OID keep the OID they were given and do not appear under it.
const std::string kE = ".1.3.6.1.4.1.8072.9999.9999";
// Both passphrases go into the daemon's createUser line and into the session's settings, which
// must agree. SNMPv3 users need at least 8 characters, and the two differ so that one used in
// place of the other would fail.
const std::string kAuthPass = "auth-passphrase-1";
const std::string kPrivPass = "priv-passphrase-2";

// Binding records and the values they point at.
struct Bindings {
    std::vector<AttributeRecord> records;  // value set by list()
    // Parallel to records: values[i] holds the bytes of records[i]. Add through add or add_bytes,
    // which extend both together.
    std::vector<std::vector<uint8_t>> values;

    template <typename T>
    Bindings& add(const char* name, int32_t type, T value) {
        // Stores the value's bytes in host order, and the size of T becomes the record's length.
        // Callers therefore spell T out: int32_t gives 4 bytes and uint64_t gives 8, whatever the
        // type of the literal.
        std::vector<uint8_t> bytes(sizeof value);
        std::memcpy(bytes.data(), &value, sizeof value);
        return add_bytes(name, type, bytes);
    }
    Bindings& add_bytes(const char* name, int32_t type,
                        std::vector<uint8_t> bytes) {
        AttributeRecord r{};
        // The record starts zeroed and the last byte is left alone, so the name stays terminated
        // even when a longer one is cut.
        std::strncpy(r.name, name, sizeof r.name - 1);
        r.type = type;
        r.length = static_cast<int32_t>(bytes.size());
        records.push_back(r);
        values.push_back(std::move(bytes));
        return *this;
    }
    // The records pointing at this object's values.
    std::vector<AttributeRecord> list() const {
        // Pointers are set at the call, not when a binding is added, because a copied Bindings has
        // buffers of its own and stored pointers would still lead to the old object's. The result
        // is good only while this object lives unchanged.
        std::vector<AttributeRecord> out = records;
        for (size_t i = 0; i < out.size(); i++) {
            out[i].value = values[i].data();
        }
        return out;
    }
};

// linkDown with ifIndex.2, ifAdminStatus.2 and ifOperStatus.2 (down), and
// ifHCInOctets.2 at its largest.
Bindings link_down_bindings() {
    Bindings b;
    b.add<int32_t>("1.3.6.1.2.1.2.2.1.1.2", NETMGT_INTEGER, 2)
        .add<int32_t>("1.3.6.1.2.1.2.2.1.7.2", NETMGT_INTEGER, 2)
        .add<int32_t>("1.3.6.1.2.1.2.2.1.8.2", NETMGT_INTEGER, 2);
    return b;
}

// How snmptrapd prints link_down_bindings(), in the same order; change the two together.
const std::vector<std::string> kLinkDownLogged = {
    ".1.3.6.1.2.1.2.2.1.1.2 = INTEGER: 2",
    ".1.3.6.1.2.1.2.2.1.7.2 = INTEGER: 2",
    ".1.3.6.1.2.1.2.2.1.8.2 = INTEGER: 2",
};

class SnmptrapdNotify : public SnmptrapdTest {
protected:
    void SetUp() override {
        SnmptrapdTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the daemon would be started on a fixture that is not ready.
        if (HasFatalFailure()) {
            return;
        }
        // The community may log, and so may user netops, but only with authentication and
        // encryption (priv). The format puts the version field first on the line: 0 for SNMPv1, 1
        // for SNMPv2c and 3 for SNMPv3, which is what the expected v0, v1 and v3 stand for.
        ASSERT_TRUE(daemon_.start(
            "authCommunity log public\ncreateUser netops SHA-256 " + kAuthPass +
                " AES " + kPrivPass + "\nauthUser log netops priv\n",
            {"-On", "-m", "", "-F",
             "v%s enterprise=%N generic=%w specific=%q %v\n"},
            {"udp:127.0.0.1:" + port_}))
            << daemon_.log();
    }

    // A session to the daemon with the settings of a destination block.
    netmgt_session* open(const std::string& settings) {
        const std::string file = write_netmgt_config(
            dir_, "destination here\n    address 127.0.0.1:" + port_ + "\n" +
                      settings);
        // Set before the open, which has to find the new file. The variable stays set for the
        // process, and each later call replaces it. The caller closes the session and checks its
        // error record, since a session that is not null can still carry an error.
        setenv("NETMGT_CONFIG", file.c_str(), 1);
        return netmgt_session_open("here", timeval{10, 0});
    }

    // The log line that holds text, or "" after 10 s.
    std::string logged_line(const std::string& text) {
        if (!daemon_.wait_for(text)) {
            return "";
        }
        for (const std::string& line : split_lines(daemon_.log())) {
            if (line.find(text) != std::string::npos) {
                return line;
            }
        }
        return "";
    }

    SnmptrapdProcess daemon_;
};

TEST_F(SnmptrapdNotify, EachVersionCarriesTheOidAndTheBindingsAsSent) {
    // SNMPv3 informs: snmptrapd knows the engine it learns from them.
    const std::string v3 = "    version 3\n    user netops\n    auth SHA-256 " +
                           kAuthPass + "\n    priv AES " + kPrivPass + "\n";
    const std::string hc_in_octets =
        ".1.3.6.1.2.1.31.1.1.1.6.2 = Counter64: 18446744073709551615";
    struct Case {
        std::string settings;
        const char* oid;
        Bindings extra;  // after linkDown's
        const char* group;
        std::vector<std::string> logged;  // in this order on the line
    };
    const std::string trap_oid = ".1.3.6.1.6.3.1.1.4.1.0 = OID: ";
    // UINT64_MAX is the largest Counter64, so a value cut to 32 bits or treated as signed would
    // not print as the digits in hc_in_octets.
    const Bindings counter64 = Bindings().add<uint64_t>(
        "1.3.6.1.2.1.31.1.1.1.6.2", NETMGT_COUNTER64, UINT64_MAX);
    // An object identifier's value is an array of 32-bit arcs, so its length is in bytes: 7 arcs
    // make 28. The daemon prints it as .1.3.6.1.4.1.9.
    const uint32_t cisco[] = {1, 3, 6, 1, 4, 1, 9};
    std::vector<uint8_t> cisco_bytes(sizeof cisco);
    std::memcpy(cisco_bytes.data(), cisco, sizeof cisco);
    // snmpTrapEnterprise.0: a standard trap's SNMPv1 enterprise.
    const Bindings enterprise = Bindings().add_bytes(
        "1.3.6.1.6.3.1.1.4.3.0", NETMGT_OBJECT_ID, cisco_bytes);
    // A block without a version line is expected to send SNMPv2c, as the second case shows. For
    // the standard traps in SNMPv1 the generic number is the last arc less one: 5.3 gives 2 and
    // 5.4 gives 3. The vendor's 8072.2.3.0.1 splits into enterprise 8072.2.3 and specific 1.
    const Case cases[] = {
        {"    version 2c\n",
         "1.3.6.1.6.3.1.1.5.3",
         counter64,
         "named-v2c-trap",
         {"v1 ", trap_oid + ".1.3.6.1.6.3.1.1.5.3", kLinkDownLogged[0],
          kLinkDownLogged[1], kLinkDownLogged[2], hc_in_octets,
          kE + ".1.2.0 = STRING: \"named-v2c-trap\""}},
        {"    notify inform\n",
         "1.3.6.1.6.3.1.1.5.1",
         counter64,
         "named-v2c-inform",
         {"v1 ", trap_oid + ".1.3.6.1.6.3.1.1.5.1", kLinkDownLogged[0],
          hc_in_octets}},
        {v3 + "    notify inform\n",
         "1.3.6.1.4.1.8072.2.3.0.1",
         counter64,
         "named-v3-inform",
         {"v3 ", trap_oid + ".1.3.6.1.4.1.8072.2.3.0.1", kLinkDownLogged[0],
          hc_in_octets}},
        // RFC 3584 section 3.2: generic-trap 2 under snmpTraps, and a
        // vendor notification's enterprise without its .0 and last arc.
        {"    version 1\n",
         "1.3.6.1.6.3.1.1.5.3",
         {},
         "named-v1-standard",
         {"v0 enterprise=.1.3.6.1.6.3.1.1.5 generic=2 ", kLinkDownLogged[0],
          kLinkDownLogged[1], kLinkDownLogged[2]}},
        {"    version 1\n",
         "1.3.6.1.4.1.8072.2.3.0.1",
         {},
         "named-v1-vendor",
         {"v0 enterprise=.1.3.6.1.4.1.8072.2.3 generic=6 specific=.1 ",
          kLinkDownLogged[0]}},
        {"    version 1\n",
         "1.3.6.1.6.3.1.1.5.4",
         enterprise,
         "named-v1-enterprise",
         {"v0 enterprise=.1.3.6.1.4.1.9 generic=3 ", kLinkDownLogged[0]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        netmgt_session* s = open(c.settings);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(netmgt_session_error(s)->code, 0)
            << netmgt_session_strerror(s);
        Bindings b = link_down_bindings();
        // Appended after the linkDown bindings, because the expected pieces are matched in order
        // along the line.
        for (size_t i = 0; i < c.extra.records.size(); i++) {
            b.add_bytes(c.extra.records[i].name, c.extra.records[i].type,
                        c.extra.values[i]);
        }
        // Origin and priority keep their initial values, and the checks further down expect no
        // binding for either.
        NetmgtNotification n = NETMGT_NOTIFICATION_INIT;
        n.notification_oid = c.oid;
        n.group = c.group;
        // Has to outlive the send: the notification holds only a pointer to these records, and
        // they in turn point into b.
        const std::vector<AttributeRecord> list = b.list();
        n.bindings = list.data();
        n.binding_count = list.size();
        // The send returns nonzero for success and 0 for failure, the reverse of the error code,
        // where 0 means no error.
        EXPECT_NE(netmgt_session_send(s, &n, timeval{10, 0}), 0)
            << netmgt_session_strerror(s);
        netmgt_session_close(s);
        const std::string line =
            logged_line("STRING: \"" + std::string(c.group) + "\"");
        EXPECT_EQ(missing_in_order(line, c.logged), "") << line;
        // The library writes these; the caller's bindings never repeat them.
        EXPECT_EQ(line.find(kE + ".1.1.0"), std::string::npos)
            << "no origin given: " << line;
        EXPECT_EQ(line.find(kE + ".1.3.0"), std::string::npos)
            << "priority 0: " << line;
        // Matches only the SNMPv1 cases, as the others say version 2c, version 3 or nothing. In
        // SNMPv1 the notification OID travels in the enterprise, generic and specific fields, so
        // it must not come back as a binding.
        if (c.settings.find("version 1") != std::string::npos) {
            EXPECT_EQ(line.find(".1.3.6.1.6.3.1.1.4.1.0"), std::string::npos)
                << line;
            EXPECT_EQ(line.find(".1.3.6.1.6.3.1.1.4.3.0"), std::string::npos)
                << "snmpTrapEnterprise.0 became the enterprise: " << line;
        }
    }
}

// The manual's linkDown example, run as its reader would.
TEST_F(SnmptrapdNotify, TheManualsLinkDownExampleIsLogged) {
    const std::string file = write_netmgt_config(
        dir_, "destination noc\n    address 127.0.0.1:" + port_ + "\n");
    const ProcessResult r = run_process(LINK_DOWN_EXAMPLE_PATH, {},
                                        {"NETMGT_CONFIG=" + file}, 20000);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // The line is found by its counter value, because the group is up to the example program. The
    // daemon belongs to this test alone, so no other notification can match.
    const std::string line = logged_line("Counter64: 18446744073709551615");
    EXPECT_EQ(
        missing_in_order(
            line,
            {"v1 ", ".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.6.3.1.1.5.3",
             kLinkDownLogged[0], kLinkDownLogged[1], kLinkDownLogged[2],
             ".1.3.6.1.2.1.31.1.1.1.6.2 = Counter64: 18446744073709551615"}),
        "")
        << line;
}

// Each refusal names its culprit and position and sends nothing: the
// daemon logs only the notification sent after them.
TEST_F(SnmptrapdNotify, RefusalsNameTheCulpritAndSendNothing) {
    // Two sessions to one daemon, SNMPv2c by default and SNMPv1, because some refusals depend on
    // the version.
    netmgt_session* v2c = open("");
    netmgt_session* v1 = open("    version 1\n");
    ASSERT_EQ(netmgt_session_error(v2c)->code, 0)
        << netmgt_session_strerror(v2c);
    ASSERT_EQ(netmgt_session_error(v1)->code, 0) << netmgt_session_strerror(v1);
    // Sent with each case so that the positions show the offset: with one attribute ahead, binding
    // 2 is position 3 in the error record, though the message still counts it as binding 2.
    // Position 0 stands for the notification OID.
    const Bindings count = Bindings().add<int32_t>("count", NETMGT_INTEGER, 3);
    const std::vector<AttributeRecord> attributes = count.list();
    // Larger by itself than the 65507 bytes a UDP datagram over IPv4 carries. The case with two
    // values of 40000 bytes covers the other limit: each fits alone, but the second takes the
    // total past it and is the one named.
    const std::vector<uint8_t> big(66000, 'x');
    struct Case {
        netmgt_session* session;
        const char* oid;
        Bindings bindings;
        int32_t code;
        int32_t position;  // in the error record: attributes first
        std::string text;
    };
    // The expected texts are complete messages. 4294967296 is 2 to the 32nd, one more than an arc
    // can hold. The case with a null OID shows that the trap's own bindings are refused even when
    // no notification is named.
    const Case cases[] = {
        {v2c, "linkDown", link_down_bindings(), NETMGT_ERR_OBJECT_ID, 0,
         "notification OID \"linkDown\": not dotted decimal"},
        {v2c,
         "1",
         {},
         NETMGT_ERR_OBJECT_ID,
         0,
         "notification OID \"1\": fewer than two arcs"},
        {v2c,
         "3.6.1",
         {},
         NETMGT_ERR_OBJECT_ID,
         0,
         "notification OID \"3.6.1\": first arc above 2"},
        {v2c,
         "1.3.4294967296",
         {},
         NETMGT_ERR_OBJECT_ID,
         0,
         "notification OID \"1.3.4294967296\": an arc is above 4294967295"},
        {v2c, "1.3.6.1.6.3.1.1.5.3",
         Bindings()
             .add<int32_t>("1.3.6.1.2.1.2.2.1.1.2", NETMGT_INTEGER, 2)
             .add<int32_t>("ifIndex.2", NETMGT_INTEGER, 2),
         NETMGT_ERR_NAME, 3, "binding 2 (\"ifIndex.2\"): not dotted decimal"},
        {v2c, "1.3.6.1.6.3.1.1.5.3",
         Bindings().add<uint32_t>("1.3.6.1.2.1.1.3.0", NETMGT_TIMETICKS, 5),
         NETMGT_ERR_NAME, 2,
         "binding 1 (\"1.3.6.1.2.1.1.3.0\"): sysUpTime.0 and snmpTrapOID.0 are "
         "the trap's own "
         "bindings"},
        {v2c, nullptr,
         Bindings().add<int32_t>("1.3.6.1.6.3.1.1.4.1.0", NETMGT_INTEGER, 1),
         NETMGT_ERR_NAME, 2,
         "binding 1 (\"1.3.6.1.6.3.1.1.4.1.0\"): sysUpTime.0 and snmpTrapOID.0 "
         "are the trap's "
         "own bindings"},
        {v2c, "1.3.6.1.6.3.1.1.5.3",
         Bindings().add_bytes("1.3.6.1.2.1.1.5.0", NETMGT_OCTET_STRING, big),
         NETMGT_ERR_LENGTH, 2,
         "binding 1 (\"1.3.6.1.2.1.1.5.0\"): length is larger than a datagram"},
        {v2c, "1.3.6.1.6.3.1.1.5.3",
         Bindings()
             .add_bytes("1.3.6.1.2.1.1.5.0", NETMGT_OCTET_STRING,
                        std::vector<uint8_t>(40000, 'a'))
             .add_bytes("1.3.6.1.2.1.1.6.0", NETMGT_OCTET_STRING,
                        std::vector<uint8_t>(40000, 'b')),
         NETMGT_ERR_TOO_BIG, 3,
         "binding 2 (\"1.3.6.1.2.1.1.6.0\"): the trap would pass 65507 bytes, "
         "the most one "
         "datagram carries"},
        {v1, "1.3.6.1.6.3.1.1.5.3",
         link_down_bindings().add<uint64_t>("1.3.6.1.2.1.31.1.1.1.6.2",
                                            NETMGT_COUNTER64, 1),
         NETMGT_ERR_TYPE, 5,
         "binding 4 (\"1.3.6.1.2.1.31.1.1.1.6.2\"): a Counter64 cannot go to "
         "an SNMPv1 receiver"},
        {v1,
         "1.3",
         {},
         NETMGT_ERR_OBJECT_ID,
         0,
         "notification OID \"1.3\": too short for an SNMPv1 enterprise (RFC "
         "3584)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NetmgtNotification n = NETMGT_NOTIFICATION_INIT;
        n.origin = "host7";
        // The same group in every refused notification, so that one search of the log at the end
        // covers them all.
        n.group = "refused";
        n.notification_oid = c.oid;
        n.attributes = attributes.data();
        n.attribute_count = 1;
        const std::vector<AttributeRecord> list = c.bindings.list();
        n.bindings = list.data();
        n.binding_count = list.size();
        EXPECT_EQ(netmgt_session_send(c.session, &n, timeval{5, 0}), 0);
        EXPECT_EQ(netmgt_session_error(c.session)->code, c.code);
        EXPECT_EQ(netmgt_session_error(c.session)->attribute, c.position);
        EXPECT_EQ(std::string(netmgt_session_strerror(c.session)), c.text);
    }
    // A Counter64 attribute is refused for SNMPv1 as a binding is.
    const Bindings octets =
        Bindings().add<uint64_t>("octets", NETMGT_COUNTER64, 1);
    const std::vector<AttributeRecord> wide = octets.list();
    NetmgtNotification n = NETMGT_NOTIFICATION_INIT;
    n.origin = "host7";
    n.group = "refused";
    n.attributes = wide.data();
    n.attribute_count = 1;
    EXPECT_EQ(netmgt_session_send(v1, &n, timeval{5, 0}), 0);
    // Attributes come first in the error record's count, so the only attribute is position 1; the
    // SNMPv1 binding case above reports 5, for one attribute and then the fourth binding.
    EXPECT_EQ(netmgt_session_error(v1)->attribute, 1);
    EXPECT_EQ(std::string(netmgt_session_strerror(v1)),
              "attribute 1 (\"octets\"): a Counter64 cannot go to an SNMPv1 "
              "receiver");
    n.group = "after-refusals";
    // A count of 0 drops the Counter64 attribute while the pointer stays set. The send then goes
    // through the session that refused most of the cases, which shows that a refusal leaves it
    // usable.
    n.attribute_count = 0;
    EXPECT_NE(netmgt_session_send(v2c, &n, timeval{5, 0}), 0)
        << netmgt_session_strerror(v2c);
    // Waiting for the last notification gives an earlier one time to show up before the log is
    // searched. The text after-refusals does not contain refused, so it cannot set off the check
    // below.
    ASSERT_TRUE(daemon_.wait_for("after-refusals")) << daemon_.log();
    EXPECT_EQ(daemon_.log().find("refused"), std::string::npos)
        << daemon_.log();
    netmgt_session_close(v2c);
    netmgt_session_close(v1);
}

}  // namespace
