// The message layer: each attribute type's binding, binding names, what is
// refused, the whole notification in each kind of message, and the largest
// message bound against what is really written.
#include "wire/message.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "netmgt.h"
#include "support/hex.h"
#include "wire/attribute_value.h"
#include "wire/binding.h"
#include "wire/notification.h"

namespace {

using namespace netmgt;

// Every name below an attribute column starts with these nine arcs, so the tests count from them:
// attribute_name_oid is told 9, and an encoded enterprise takes 11 bytes. The first two arcs share
// one byte (40 * 1 + 3 = 43, 2b), and each arc above 127 takes two: 8072 = 63 * 128 + 8 gives bf
// 08, and 9999 = 78 * 128 + 15 gives ce 0f. Changing an arc changes the expected bytes and lengths
// throughout.
ObjectId default_enterprise() {
    const uint32_t arcs[] = {1, 3, 6, 1, 4, 1, 8072, 9999, 9999};
    ObjectId e{};
    oid_append(&e, arcs, 9);
    return e;
}

// The same encoded, as notifications take it.
const EncodedOid& default_encoded() {
    // Each call encodes the same arcs into the same static object, so the returned reference stays
    // valid for the whole run and its content never differs between tests.
    static EncodedOid e;
    encode_enterprise(default_enterprise(), &e);
    return e;
}

// Shows hex in groups of bytes so that a mismatch is easy to find.
std::string spaced(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        // The separator goes only between pairs, so there is none after the last one, and an empty
        // string comes back empty.
        out += hex.substr(i, 2) + (i + 2 < hex.size() ? " " : "");
    }
    return out;
}

// Writes one complete binding under the fixed name 1.3.6.1.2.1.1.5.0 and returns it as hex. On the
// way it checks that binding_size predicts exactly what put_binding writes, so every case that
// goes through here tests the size calculation as well as the encoding.
std::string attribute_binding(int32_t type, const void* value, size_t length) {
    const uint32_t sys_arcs[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
    // The name is given as two parts, a prefix and the arcs after it. Here the prefix is empty and
    // all nine arcs are in the second part.
    const OidParts sys_name{nullptr, 0, sys_arcs, 9};
    // The scratch is handed to attribute_value and stays in scope until the binding has been
    // written, so a value that refers to it remains valid throughout.
    AttributeScratch scratch;
    const BindingValue v = attribute_value(type, value, length, &scratch);
    std::vector<uint8_t> buf(256);
    BerWriter w = ber_writer(buf.data(), buf.size());
    put_binding(&w, sys_name, v);
    EXPECT_FALSE(w.overflow);
    EXPECT_EQ(binding_size(sys_name, v), w.len);
    return hex_of(buf.data(), w.len);
}

// Passes the value's own bytes in host order, with sizeof T as the attribute's length. The callers
// therefore name T explicitly: a counter64 has to arrive as 8 bytes and a gauge as 4, whatever
// type the literal has.
template <typename T>
std::string binding_of(int32_t type, T value) {
    return attribute_binding(type, &value, sizeof value);
}

TEST(Message, EachAttributeTypeHasItsSnmpEncoding) {
    const uint8_t address[] = {10, 1, 2, 3};
    const uint32_t arcs[] = {1, 3, 6};
    const uint8_t octets[] = {0x0a, 0xff, 0x01};
    struct Case {
        const char* what;
        std::string got;
        const char* value;  // the value element after the binding's name
    };
    // Integers take the fewest bytes that keep their sign, so the pattern 0xffffffff read as an
    // integer is -1 and shrinks to ff. The unsigned types must not look negative, so a leading 00
    // is added when the top bit is set: counter64 127 is 7f but 128 is 00 80, and the largest
    // counter needs 5 bytes. A character string's length includes its NUL, which is not sent:
    // "abc" is passed as 4 bytes and goes out as 3. A float is wrapped in an Opaque, with 9f 78 04
    // before its four IEEE bytes, high byte first.
    const Case cases[] = {
        {"integer -7", binding_of<int32_t>(NETMGT_INTEGER, -7), "02 01 f9"},
        {"integer 2^32-1 pattern",
         binding_of<uint32_t>(NETMGT_INTEGER, 0xffffffff), "02 01 ff"},
        {"enumeration", binding_of<int32_t>(NETMGT_ENUMERATION, 2), "02 01 02"},
        {"counter", binding_of<uint32_t>(NETMGT_COUNTER, 4294967295u),
         "41 05 00 ff ff ff ff"},
        {"gauge", binding_of<uint32_t>(NETMGT_GAUGE, 7), "42 01 07"},
        {"unix time", binding_of<uint32_t>(NETMGT_UNIX_TIME, 1700000000),
         "42 04 65 53 f1 00"},
        {"timeticks", binding_of<uint32_t>(NETMGT_TIMETICKS, 360000),
         "43 03 05 7e 40"},
        {"ip address", attribute_binding(NETMGT_IP_ADDRESS, address, 4),
         "40 04 0a 01 02 03"},
        {"character string", attribute_binding(NETMGT_STRING, "abc", 4),
         "04 03 61 62 63"},
        {"empty character string", attribute_binding(NETMGT_STRING, "", 1),
         "04 00"},
        {"octet string", attribute_binding(NETMGT_OCTET_STRING, octets, 3),
         "04 03 0a ff 01"},
        {"empty octet string",
         attribute_binding(NETMGT_OCTET_STRING, octets, 0), "04 00"},
        {"object identifier", attribute_binding(NETMGT_OBJECT_ID, arcs, 12),
         "06 02 2b 06"},
        {"float 2.5", binding_of<float>(NETMGT_FLOAT, 2.5f),
         "44 07 9f 78 04 40 20 00 00"},
        {"float -0.1", binding_of<float>(NETMGT_FLOAT, -0.1f),
         "44 07 9f 78 04 bd cc cc cd"},
        {"counter64 0", binding_of<uint64_t>(NETMGT_COUNTER64, 0), "46 01 00"},
        {"counter64 127", binding_of<uint64_t>(NETMGT_COUNTER64, 127),
         "46 01 7f"},
        {"counter64 128", binding_of<uint64_t>(NETMGT_COUNTER64, 128),
         "46 02 00 80"},
        {"counter64 2^32", binding_of<uint64_t>(NETMGT_COUNTER64, 1ull << 32),
         "46 05 01 00 00 00 00"},
        {"counter64 2^64-1", binding_of<uint64_t>(NETMGT_COUNTER64, UINT64_MAX),
         "46 09 00 ff ff ff ff ff ff ff ff"},
    };
    for (const Case& c : cases) {
        // The name element all these bindings share: tag 06, length 8 and eight content bytes, ten
        // bytes in all.
        const std::string name = "06082b06010201010500";
        const std::string value = hex_of(bytes_of_hex(c.value));
        // The sequence's length is the ten name bytes plus the value element, whose hex has two
        // digits to the byte. For integer -7 the value is 3 bytes, so the length is 13, 0d. One
        // length byte is enough only below 128; the longest value here makes it 21.
        const std::string want =
            "30" + hex_of(std::string(1, char(10 + value.size() / 2))) + name +
            value;
        EXPECT_EQ(c.got, want) << c.what << "\n  want " << spaced(want)
                               << "\n  got  " << spaced(c.got);
    }
}

// Turns the name that attribute_name_oid builds back into dotted text by joining its parts in
// order: the enterprise if the name lies under it, then the arcs, then the tail, whose bytes are
// each one arc. The problem goes back through the pointer so that the caller can check it
// separately.
std::string name_oid(const char* name, int32_t type, bool has_address,
                     Problem* problem) {
    AttributeName oid{};
    *problem = attribute_name_oid(9, name, type, has_address, &oid);
    const bool under = oid.under_enterprise;
    std::string text = under ? "1.3.6.1.4.1.8072.9999.9999" : "";
    for (size_t i = 0; i < oid.arcs.count; i++) {
        // The dot is left out only before the very first arc of a name that does not start with
        // the enterprise.
        text += (i || under ? "." : "") + std::to_string(oid.arcs.arcs[i]);
    }
    for (size_t i = 0; i < oid.tail_len; i++) {
        text += "." + std::to_string(oid.tail[i]);
    }
    return text;
}

TEST(Message, AttributeNamesBecomeColumnsOfTheAttributeTable) {
    const std::string e = "1.3.6.1.4.1.8072.9999.9999";
    struct Case {
        const char* name;
        int32_t type;
        bool has_address;
        std::string oid;
    };
    // A plain name becomes enterprise.2.1, the type, the name's length and one arc per byte:
    // "count" of type 5 ends in 5.5.99.111.117.110.116. The length arc is there even for the empty
    // name, as 0, and counts bytes, not characters, so the two-byte UTF-8 letter gives 2. Text is
    // used as an OID only if it is dotted decimal throughout with at least two arcs, after an
    // optional leading dot. "1", "1..2" and "1.3.x" fall short of that and stay plain names.
    const Case cases[] = {
        {"count", 5, false, e + ".2.1.5.5.99.111.117.110.116"},
        {"c", 20, false, e + ".2.1.20.1.99"},
        {"", 9, false, e + ".2.1.9.0"},
        {"\xc3\xa9", 9, false, e + ".2.1.9.2.195.169"},
        {"1", 5, false, e + ".2.1.5.1.49"},
        {"1..2", 5, false, e + ".2.1.5.4.49.46.46.50"},
        {"1.3.x", 5, false, e + ".2.1.5.5.49.46.51.46.120"},
        {"1.3.6.1.2.1.1.5.0", 9, false, "1.3.6.1.2.1.1.5.0"},
        {".1.3.6.1.2.1.1.5.0", 9, false, "1.3.6.1.2.1.1.5.0"},
        {"2.999.4294967295", 5, false, "2.999.4294967295"},
        // Without an address of its own the trap leaves snmpTrapAddress.0
        // to the caller.
        {"1.3.6.1.6.3.18.1.3.0", 19, false, "1.3.6.1.6.3.18.1.3.0"},
    };
    for (const Case& c : cases) {
        Problem problem;
        EXPECT_EQ(name_oid(c.name, c.type, c.has_address, &problem), c.oid)
            << c.name;
        EXPECT_EQ(problem.code, NETMGT_OK) << c.name;
    }
    // 9 enterprise arcs, 2, 1, the type and the length leave 115 for the name.
    Problem problem;
    // These 115 bytes bring the name to exactly 128 arcs, the most an OID may have. The refusal
    // test uses one byte more.
    EXPECT_FALSE(
        name_oid(std::string(115, 'a').c_str(), 5, false, &problem).empty());
    EXPECT_EQ(problem.code, NETMGT_OK);
}

// A name's bytes below 128 are their own encoding; bytes above it take two.
TEST(Message, AttributeNamesAreEncodedAfterTheEnterprise) {
    const std::string e = "2b 06 01 04 01 bf 08 ce 0f ce 0f";
    struct Case {
        const char* name;
        std::string encoded;  // the binding's name element
    };
    // The length arc counts the name's bytes before encoding, while the element's length counts
    // them after. For the two-byte letter the arc is 02 but the bytes take four: 195 = 128 + 67
    // gives 81 43 and 169 = 128 + 41 gives 81 29. The element is then 11 + 3 + 1 + 4 = 19 bytes,
    // 13 in hex.
    const Case cases[] = {
        {"count", "06 14 " + e + " 02 01 09 05 63 6f 75 6e 74"},
        {"\xc3\xa9", "06 13 " + e + " 02 01 09 02 81 43 81 29"},
        {"a\xc3\xa9z", "06 15 " + e + " 02 01 09 04 61 81 43 81 29 7a"},
        {"1.3.6.1.2.1.1.5.0", "06 08 2b 06 01 02 01 01 05 00"},
    };
    for (const Case& c : cases) {
        Notification n;
        ASSERT_EQ(
            notification_start(&n, default_encoded(), "h", 1, "g", 1).code,
            NETMGT_OK);
        // Starting a notification already writes its own bindings, so the attribute's binding
        // begins at this offset.
        const size_t own = n.bindings_len;
        AttributeRecord r{};
        std::strcpy(r.name, c.name);
        r.type = NETMGT_STRING;
        // One byte, the NUL alone, is how an empty character string is passed; a length of 0 would
        // be refused.
        r.length = 1;
        r.value = "";
        ASSERT_EQ(notification_add(&n, r).code, NETMGT_OK) << c.name;
        // SEQUENCE header (2 bytes), then the name element.
        const std::string got =
            hex_of(n.bindings + own + 2, n.bindings_len - own - 2);
        const std::string want = hex_of(bytes_of_hex(c.encoded));
        // Only the leading name element is compared, because the value element still follows it in
        // the binding.
        EXPECT_EQ(got.substr(0, want.size()), want)
            << c.name << "\n  want " << spaced(want) << "\n  got  "
            << spaced(got);
    }
}

TEST(Message, UnusableNamesAreRefused) {
    std::string arcs_129 = "1";
    // Starts from one arc and appends 128 more, one above the limit of 128.
    for (int i = 1; i < 129; i++) {
        arcs_129 += ".1";
    }
    // The 13 arcs before the name's bytes plus 116 make 129, one too many.
    const std::string long_name(116, 'a');
    struct Case {
        std::string name;
        bool has_address;
    };
    // The names ending in 1.3.0 and 4.1.0 are sysUpTime.0 and snmpTrapOID.0, which open every
    // SNMPv2 list, so a caller may not send them again, with or without a leading dot. Dotted text
    // with two or more arcs is held to the OID rules and does not fall back to a plain name: 3.1,
    // 1.40 and an arc of 2^32 are refused. The last two, snmpTrapAddress.0, are refused only
    // because the trap has an address of its own; without one the same name is accepted.
    const Case cases[] = {
        {"1.3.6.1.2.1.1.3.0", false},
        {"1.3.6.1.6.3.1.1.4.1.0", false},
        {".1.3.6.1.6.3.1.1.4.1.0", false},
        {"3.1", false},
        {"1.40", false},
        {"1.4294967296", false},
        {arcs_129, false},
        {long_name, false},
        {"1.3.6.1.6.3.18.1.3.0", true},
        {".1.3.6.1.6.3.18.1.3.0", true},
    };
    for (const Case& c : cases) {
        AttributeName oid{};
        Problem problem =
            attribute_name_oid(9, c.name.c_str(), 5, c.has_address, &oid);
        EXPECT_EQ(problem.code, NETMGT_ERR_NAME) << c.name;
        EXPECT_NE(problem.reason, nullptr) << c.name;
    }
}

TEST(Message, ValuesThatDoNotFitTheirTypeAreRefused) {
    const uint32_t one_arc[] = {1};
    const uint32_t first_3[] = {3, 1};
    const uint32_t second_40[] = {1, 40};
    const uint32_t fine[] = {2, 999};
    const std::vector<uint32_t> arcs_128(128, 1);
    const std::vector<uint32_t> arcs_129(129, 1);
    const int32_t four = 4;
    struct Case {
        const char* what;
        int32_t type;
        int32_t length;
        const void* value;
        int32_t code;
    };
    // The code tells the kind of fault. A length that cannot belong to the type is
    // NETMGT_ERR_LENGTH: 6 bytes are not a whole number of 4-byte arcs, and "abc" of length 3 does
    // not end in its NUL. Zero arcs is a whole number, so that case is judged as an OID and gets
    // NETMGT_ERR_OBJECT_ID. A null value is accepted with length 0 for an octet string, but not
    // where bytes are expected. The good counter64 borrows the two arcs of fine because it needs 8
    // readable bytes and four has only 4.
    const Case cases[] = {
        {"unknown type", 99, 4, &four, NETMGT_ERR_TYPE},
        {"type 0", 0, 4, &four, NETMGT_ERR_TYPE},
        {"integer of 3 bytes", NETMGT_INTEGER, 3, &four, NETMGT_ERR_LENGTH},
        {"counter of 8 bytes", NETMGT_COUNTER, 8, &four, NETMGT_ERR_LENGTH},
        {"counter64 of 4 bytes", NETMGT_COUNTER64, 4, &four, NETMGT_ERR_LENGTH},
        {"counter64 of 8 bytes", NETMGT_COUNTER64, 8, fine, NETMGT_OK},
        {"float of 0 bytes", NETMGT_FLOAT, 0, &four, NETMGT_ERR_LENGTH},
        {"negative length", NETMGT_OCTET_STRING, -1, &four, NETMGT_ERR_LENGTH},
        {"no value bytes", NETMGT_GAUGE, 4, nullptr, NETMGT_ERR_LENGTH},
        {"string without NUL", NETMGT_STRING, 3, "abc", NETMGT_ERR_LENGTH},
        {"string of 0 bytes", NETMGT_STRING, 0, "", NETMGT_ERR_LENGTH},
        {"oid of 6 bytes", NETMGT_OBJECT_ID, 6, fine, NETMGT_ERR_LENGTH},
        {"oid of no arcs", NETMGT_OBJECT_ID, 0, fine, NETMGT_ERR_OBJECT_ID},
        {"oid of one arc", NETMGT_OBJECT_ID, 4, one_arc, NETMGT_ERR_OBJECT_ID},
        {"oid 3.1", NETMGT_OBJECT_ID, 8, first_3, NETMGT_ERR_OBJECT_ID},
        {"oid 1.40", NETMGT_OBJECT_ID, 8, second_40, NETMGT_ERR_OBJECT_ID},
        {"oid of 129 arcs", NETMGT_OBJECT_ID, 4 * 129, arcs_129.data(),
         NETMGT_ERR_OBJECT_ID},
        {"oid 2.999", NETMGT_OBJECT_ID, 8, fine, NETMGT_OK},
        {"oid of 128 arcs", NETMGT_OBJECT_ID, 4 * 128, arcs_128.data(),
         NETMGT_OK},
        {"empty octet string", NETMGT_OCTET_STRING, 0, nullptr, NETMGT_OK},
        {"string of its NUL", NETMGT_STRING, 1, "", NETMGT_OK},
    };
    for (const Case& c : cases) {
        Problem problem = check_attribute_value(c.type, c.length, c.value);
        EXPECT_EQ(problem.code, c.code) << c.what;
        // A reason is present exactly when the value is refused, so callers may test either field.
        EXPECT_EQ(problem.reason == nullptr, c.code == NETMGT_OK) << c.what;
    }
}

// Appends the attribute "count", an integer 3.
void add_count(Notification* n) {
    AttributeRecord count{};
    std::strcpy(count.name, "count");
    // This local is gone when the function returns, so notification_add has to finish encoding it
    // into the notification's bindings before it returns.
    const int32_t three = 3;
    count.type = NETMGT_INTEGER;
    count.length = 4;
    count.value = &three;
    EXPECT_EQ(notification_add(n, count).code, NETMGT_OK);
}

// The trap of `sendtrap 127.0.0.1:16999 host7 100 grp low count -I 3`.
Notification worked_example(const char* origin = "host7") {
    // The object is static, but notification_start begins it afresh on each call, so the count
    // attribute does not pile up. The return by value gives each caller its own copy, which a
    // later call leaves alone.
    static Notification n;
    EXPECT_EQ(
        notification_start(&n, default_encoded(), origin, 100, "grp", 1).code,
        NETMGT_OK);
    add_count(&n);
    return n;
}

// Writes a whole SNMPv1 or SNMPv2c message (version 0 or 1 on the wire) with a fixed request id
// and uptime, and returns it as hex. It also checks that the size function agrees with the writer
// and that the reported start of the PDU is right.
std::string community_message(const Notification& n, int32_t version,
                              uint8_t tag, const char* community) {
    // Both numbers can be found in the expected bytes: the request id as 53 56 c3 9e and the
    // uptime 173614 as 02 a6 2e.
    PduFields pdu = notification_pdu(n, tag, 0x5356c39e, 173614);
    // Only the SNMPv1 trap carries this address, as 40 04 c0 00 02 07; the SNMPv2c messages are
    // the same whatever it holds.
    const uint8_t agent[] = {192, 0, 2, 7};
    std::memcpy(pdu.agent_addr, agent, 4);
    const CommunityHeader h{version,
                            reinterpret_cast<const uint8_t*>(community),
                            std::strlen(community)};
    std::vector<uint8_t> buf(kMaxMessageSize);
    BerWriter w = ber_writer(buf.data(), buf.size());
    // Returns the offset of the PDU's tag. In the SNMPv2c trap with community "public" the outer
    // header takes 3 bytes, the version 3 and the community 8, so the offset is 14 and the six
    // community bytes lie at 8 to 13.
    const size_t before_pdu = put_community_message(&w, h, pdu);
    EXPECT_FALSE(w.overflow);
    EXPECT_EQ(community_message_size(h, pdu), w.len);
    // What comes before the PDU, which the sender wipes after each send,
    // ends with the community.
    EXPECT_EQ(buf[before_pdu], tag);
    const size_t community_len = std::strlen(community);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.data()) +
                              before_pdu - community_len,
                          community_len),
              community);
    return hex_of(buf.data(), w.len);
}

// Worked out by hand, field by field (the README annotates the first).
TEST(Message, WholeMessagesOfEachKind) {
    const std::string e = "2b 06 01 04 01 bf 08 ce 0f ce 0f";
    // Each object is the enterprise followed by three arcs, 11 + 3 = 14 content bytes. Origin is
    // then 16 + 7 = 23 bytes inside its sequence, 17 in hex. The four bindings with their headers
    // take 25 + 23 + 21 + 27 = 96 bytes, the 60 in the SNMPv1 message.
    const std::string trap_bindings =
        "30 17 06 0e " + e +
        " 01 01 00 04 05 68 6f 73 74 37"  // origin
        " 30 15 06 0e " +
        e +
        " 01 02 00 04 03 67 72 70"  // group
        " 30 13 06 0e " +
        e +
        " 01 03 00 02 01 01"  // priority
        " 30 19 06 14 " +
        e + " 02 01 05 05 63 6f 75 6e 74 02 01 03";  // count
    // SNMPv2 puts the uptime and the trap's OID ahead of the other bindings. The OID is the
    // enterprise, 0 and the specific number 100 (00 64). The list is 17 + 29 + 96 = 142 bytes,
    // above 127, so its length needs the two-byte form 81 8e.
    const std::string v2_list =
        "30 81 8e"
        " 30 0f 06 08 2b 06 01 02 01 01 03 00 43 03 02 a6 2e"
        " 30 1b 06 0a 2b 06 01 06 03 01 01 04 01 00 06 0d " +
        e + " 00 64 " + trap_bindings;
    struct Case {
        const char* what;
        std::string got;
        std::string want;
    };
    const Notification n = worked_example();
    // Trap and inform differ only in the PDU tag, a7 or a6. SNMPv1 has no uptime or trap OID
    // binding: the enterprise, generic 6, specific 100 and the uptime are fields of the PDU
    // itself, and the list holds just the other 96 bytes.
    const Case cases[] = {
        {"SNMPv2c trap", community_message(n, 1, kTagTrapV2, "public"),
         "30 81 ab 02 01 01 04 06 70 75 62 6c 69 63"
         " a7 81 9d 02 04 53 56 c3 9e 02 01 00 02 01 00 " +
             v2_list},
        {"SNMPv2c inform", community_message(n, 1, kTagInform, "public"),
         "30 81 ab 02 01 01 04 06 70 75 62 6c 69 63"
         " a6 81 9d 02 04 53 56 c3 9e 02 01 00 02 01 00 " +
             v2_list},
        {"SNMPv1 trap", community_message(n, 0, kTagTrapV1, "public"),
         "30 81 8e 02 01 00 04 06 70 75 62 6c 69 63"
         " a4 81 80 06 0b " +
             e +
             " 40 04 c0 00 02 07 02 01 06 02 01 64 43 03 02 a6 2e"
             " 30 60 " +
             trap_bindings},
    };
    for (const Case& c : cases) {
        const std::string want = hex_of(bytes_of_hex(c.want));
        EXPECT_EQ(c.got, want) << c.what << "\n  want " << spaced(want)
                               << "\n  got  " << spaced(c.got);
    }
}

TEST(Message, AnIpv4OriginAlsoGoesAsSnmpTrapAddress) {
    Notification n;
    // The origin is given as text; because it reads as an IPv4 address, the notification sets
    // has_address and adds the binding by itself.
    ASSERT_EQ(
        notification_start(&n, default_encoded(), "10.0.0.7", 1, "", 3).code,
        NETMGT_OK);
    EXPECT_TRUE(n.has_address);
    const std::string bindings = hex_of(n.bindings, n.bindings_len);
    const std::string address = hex_of(bytes_of_hex(
        "30 11 06 09 2b 06 01 06 03 12 01 03 00 40 04 0a 00 00 07"));
    // Stops here if the list is shorter than the expected tail, since the subtraction in the next
    // check would wrap around and substr would throw.
    ASSERT_GE(bindings.size(), address.size());
    EXPECT_EQ(bindings.substr(bindings.size() - address.size()), address);
    // The trap already carries this object, so a second one from the caller is refused even though
    // its value differs.
    AttributeRecord own{};
    std::strcpy(own.name, "1.3.6.1.6.3.18.1.3.0");
    const uint8_t other[] = {192, 0, 2, 1};
    own.type = NETMGT_IP_ADDRESS;
    own.length = 4;
    own.value = other;
    EXPECT_EQ(notification_add(&n, own).code, NETMGT_ERR_NAME);
}

// The bound each receiver's limit comes from: equal to the message written
// with the longest header values, never below one with any other values.
TEST(Message, LargestMessageSizeIsWhatTheLongestHeaderTakes) {
    const Notification n = worked_example();
    const std::vector<uint8_t> community(255, 'c');
    for (int32_t version : {0, 1}) {
        for (size_t community_len : {0, 6, 255}) {
            // The sizes cross the points where a BER length grows: one byte up to 127, two up to
            // 255 and three up to 65535. The bound has to follow each step, in the list's own
            // header and in those around it.
            for (size_t bindings : {0, 80, 200, 65000}) {
                const MessageBound b{version, community_len, 0, 0, 0, 0, false};
                // Zeros are enough, because only the number of bytes matters to the size.
                std::vector<uint8_t> payload(bindings, 0);
                for (bool longest : {true, false}) {
                    // The two extremes are the longest and shortest encodings: INT32_MAX takes 4
                    // content bytes against 1, and UINT32_MAX takes 5, with its leading 00,
                    // against 1. SNMPv1 carries no request id, so there only the uptime changes
                    // the length.
                    PduFields pdu = notification_pdu(
                        n, version == 0 ? kTagTrapV1 : kTagInform,
                        longest ? INT32_MAX : 1, longest ? UINT32_MAX : 0);
                    // The notification's real bindings are replaced by the payload, so its other
                    // fields, such as the enterprise, stay as they were while the list's length
                    // varies.
                    pdu.bindings = payload.data();
                    pdu.bindings_len = bindings;
                    const CommunityHeader h{version, community.data(),
                                            community_len};
                    // Larger than 65000 bytes of bindings, a community of 255 and the headers
                    // together, so the writer has room for every combination and w.len is the full
                    // length.
                    std::vector<uint8_t> buf(70000);
                    BerWriter w = ber_writer(buf.data(), buf.size());
                    put_community_message(&w, h, pdu);
                    if (longest) {
                        EXPECT_EQ(largest_message_size(b, n, bindings), w.len)
                            << "version " << version << ", " << bindings
                            << " bytes";
                    } else {
                        EXPECT_LE(w.len, largest_message_size(b, n, bindings));
                    }
                }
            }
        }
    }
}

TEST(Message, LargestBindingsLengthIsExact) {
    const Notification n = worked_example();
    // The rows cover SNMPv1, SNMPv2c with a long community, and two version 3 headers with
    // different field lengths. The fields after the community length are nonzero only for version
    // 3.
    const MessageBound bounds[] = {
        {0, 6, 0, 0, 0, 0, false},
        {1, 255, 0, 0, 0, 0, false},
        {3, 0, 32, 32, 32, 48, true},
        {3, 0, 21, 6, 0, 12, false},
    };
    for (const MessageBound& b : bounds) {
        // Checked from both sides: this many bytes still fit within the largest message, and one
        // more does not. A result that was merely cautious would fail the second check.
        const size_t most = largest_bindings_len(b, n);
        EXPECT_LE(largest_message_size(b, n, most), kMaxMessageSize);
        EXPECT_GT(largest_message_size(b, n, most + 1), kMaxMessageSize);
    }
}

// A binding named by OID, as a caller gives it.
struct Bound {
    // Just a pointer, so the text must outlive the struct; the tests pass literals. The value
    // bytes are owned by the vector.
    const char* name;
    int32_t type;
    std::vector<uint8_t> value;
};

// Copies the value's bytes in host order, with the size of T as the length, as binding_of does for
// a single attribute.
template <typename T>
Bound bound(const char* name, int32_t type, T value) {
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return Bound{name, type, bytes};
}

ObjectId oid_of(const char* text) {
    ObjectId oid{};
    // A null return means the text was accepted; otherwise it is the reason. EXPECT is used
    // because the ASSERT macros return without a value and so cannot stand in a function that
    // returns one.
    EXPECT_EQ(oid_from_text(text, &oid), nullptr) << text;
    return oid;
}

// A notification named by oid, as a session builds it: the bindings, the
// trap's own objects that are given, then the attributes.
const Notification& named_notification(const char* oid,
                                       const std::vector<Bound>& bindings,
                                       const char* origin, const char* group,
                                       int32_t priority, bool with_count) {
    // The reference points to one shared object that the next call overwrites, so a caller must be
    // done with it before calling again. The cases below turn each notification into hex within
    // the same expression.
    static Notification n;
    // The id is made before the notification is started, and the start has to leave it in place,
    // since the messages are built from it later.
    EXPECT_TRUE(notification_id_make(oid_of(oid), nullptr, &n.id));
    notification_start_named(&n, default_encoded(), origin);
    for (const Bound& b : bindings) {
        AttributeRecord r{};
        std::strcpy(r.name, b.name);
        r.type = b.type;
        r.length = static_cast<int32_t>(b.value.size());
        r.value = b.value.data();
        EXPECT_EQ(notification_bind(&n, r).code, NETMGT_OK) << b.name;
    }
    // Objects not given are left out: with a null origin, a null group and priority 0 this adds no
    // binding, as the linkDown cases show.
    EXPECT_EQ(notification_add_own(&n, origin, group, priority).code,
              NETMGT_OK);
    if (with_count) {
        add_count(&n);
    }
    return n;
}

// Returns the part of an SNMPv3 message that holds the context and the PDU, as hex. The context
// name is empty and is written as 04 00.
std::string scoped_plaintext(const Notification& n) {
    const uint8_t engine[] = {0x80, 0x00, 0x1f, 0x88, 0x04, 0x6e, 0x6d};
    const ScopedPduFields fields{
        engine, sizeof engine, nullptr, 0,
        notification_pdu(n, kTagTrapV2, 0x5356c39e, 173614)};
    // The buffer has exactly the predicted size, so a prediction that is too small shows up as
    // overflow and one that is too large as a length that differs.
    std::vector<uint8_t> buf(scoped_pdu_size(fields));
    BerWriter w = ber_writer(buf.data(), buf.size());
    put_scoped_pdu(&w, fields);
    EXPECT_FALSE(w.overflow);
    EXPECT_EQ(w.len, buf.size());
    return hex_of(buf.data(), w.len);
}

// Worked out by hand from RFC 3416 and RFC 3584 section 3.2: the PDU of
// SNMPv2c is the one SNMPv3 carries in its scoped PDU.
TEST(Message, NotificationsNamedByTheirOid) {
    const std::string e = "2b 06 01 04 01 bf 08 ce 0f ce 0f";
    const std::string uptime =
        "30 0f 06 08 2b 06 01 02 01 01 03 00 43 03 02 a6 2e";
    // Stops before the last arc of the trap's OID, which each case appends: 03 for linkDown and 01
    // for coldStart. The lengths already count that byte.
    const std::string trap_oid =
        "30 17 06 0a 2b 06 01 06 03 01 01 04 01 00 06 09 2b 06 01 06 03 01 01 "
        "05";
    const std::string if_bindings =
        "30 0f 06 0a 2b 06 01 02 01 02 02 01 01 02 02 01 02"   // ifIndex.2 = 2
        " 30 0f 06 0a 2b 06 01 02 01 02 02 01 07 02 02 01 02"  // ifAdminStatus.2
        " 30 0f 06 0a 2b 06 01 02 01 02 02 01 08 02 02 01 02";  // ifOperStatus.2
    // No priority binding appears because the priority is 0. The address derived from the origin
    // comes last, after the group.
    const std::string cold_own =
        "30 1a 06 0e " + e +
        " 01 01 00 04 08 31 30 2e 30 2e 30 2e 37"  // origin
        " 30 15 06 0e " +
        e +
        " 01 02 00 04 03 67 72 70"                                    // group
        " 30 11 06 09 2b 06 01 06 03 12 01 03 00 40 04 0a 00 00 07";  // address
    const std::string vendor_oid = "2b 06 01 04 01 bf 08 02 03 00 01";
    const std::string vendor_bindings =
        "30 10 06 0b 2b 06 01 04 01 bf 08 02 03 02 01 02 01 3c"  // rate 60
        " 30 19 06 14 " +
        e + " 02 01 05 05 63 6f 75 6e 74 02 01 03";  // count
    // This includes the outer header, whose length 78 (120 bytes) fits only the linkDown message;
    // the other cases spell out their own. The SNMPv1 head leaves the outer header out for the
    // same reason.
    const std::string v2_head = "30 78 02 01 01 04 06 70 75 62 6c 69 63";
    const std::string v1_head = "02 01 00 04 06 70 75 62 6c 69 63";
    const std::string pdu_head = "02 04 53 56 c3 9e 02 01 00 02 01 00";
    const std::string stamp = "40 04 c0 00 02 07";
    const std::string traps = "06 08 2b 06 01 06 03 01 01 05";

    const std::vector<Bound> link = {
        bound<int32_t>("1.3.6.1.2.1.2.2.1.1.2", NETMGT_INTEGER, 2),
        bound<int32_t>("1.3.6.1.2.1.2.2.1.7.2", NETMGT_INTEGER, 2),
        bound<int32_t>("1.3.6.1.2.1.2.2.1.8.2", NETMGT_INTEGER, 2)};
    const std::vector<Bound> rate = {
        bound<int32_t>("1.3.6.1.4.1.8072.2.3.2.1", NETMGT_INTEGER, 60)};
    // The list is 17 + 25 + 51 = 93 bytes, 5d. With its 2-byte header and the 12 bytes before it
    // the PDU holds 107, 6b.
    const std::string link_v2_pdu = "a7 6b " + pdu_head + " 30 5d " + uptime +
                                    " " + trap_oid + " 03 " + if_bindings;
    const std::string cold_v2_pdu = "a7 7e " + pdu_head + " 30 70 " + uptime +
                                    " " + trap_oid + " 01 " + cold_own;
    const std::string vendor_v2_pdu =
        "a7 67 " + pdu_head + " 30 59 " + uptime +
        " 30 19 06 0a 2b 06 01 06 03 01 01 04 01 00 06 0b " + vendor_oid + " " +
        vendor_bindings;
    // Engine id and empty context name take 9 + 2 = 11 bytes, as many as the version and "public"
    // in SNMPv2c. That is why each scoped PDU has the same outer length as its SNMPv2c message.
    const std::string engine = "04 07 80 00 1f 88 04 6e 6d 04 00";
    struct Case {
        const char* what;
        std::string got;
        std::string want;
    };
    // Each notification is checked in three forms. The SNMPv2c and SNMPv3 cases share one expected
    // PDU, while SNMPv1 moves the OID into fields: linkDown becomes generic 2 and specific 0 under
    // snmpTraps, and the vendor OID 1.3.6.1.4.1.8072.2.3.0.1 becomes its first nine arcs with
    // generic 6 and specific 1.
    const Case cases[] = {
        {"linkDown, SNMPv2c",
         community_message(named_notification("1.3.6.1.6.3.1.1.5.3", link,
                                              nullptr, nullptr, 0, false),
                           1, kTagTrapV2, "public"),
         v2_head + " " + link_v2_pdu},
        {"linkDown, SNMPv1: generic-trap 2 under snmpTraps",
         community_message(named_notification("1.3.6.1.6.3.1.1.5.3", link,
                                              nullptr, nullptr, 0, false),
                           0, kTagTrapV1, "public"),
         "30 5d " + v1_head + " a4 50 " + traps + " " + stamp +
             " 02 01 02 02 01 00 43 03 02 a6 2e 30 33 " + if_bindings},
        {"linkDown, SNMPv3 scoped PDU",
         scoped_plaintext(named_notification("1.3.6.1.6.3.1.1.5.3", link,
                                             nullptr, nullptr, 0, false)),
         "30 78 " + engine + " " + link_v2_pdu},
        {"coldStart with origin and group, SNMPv2c",
         community_message(named_notification("1.3.6.1.6.3.1.1.5.1", {},
                                              "10.0.0.7", "grp", 0, false),
                           1, kTagTrapV2, "public"),
         "30 81 8b 02 01 01 04 06 70 75 62 6c 69 63 " + cold_v2_pdu},
        {"coldStart, SNMPv1: generic-trap 0",
         community_message(named_notification("1.3.6.1.6.3.1.1.5.1", {},
                                              "10.0.0.7", "grp", 0, false),
                           0, kTagTrapV1, "public"),
         "30 70 " + v1_head + " a4 63 " + traps + " " + stamp +
             " 02 01 00 02 01 00 43 03 02 a6 2e 30 46 " + cold_own},
        {"coldStart, SNMPv3 scoped PDU",
         scoped_plaintext(named_notification("1.3.6.1.6.3.1.1.5.1", {},
                                             "10.0.0.7", "grp", 0, false)),
         "30 81 8b " + engine + " " + cold_v2_pdu},
        {"vendor notification, SNMPv2c",
         community_message(named_notification("1.3.6.1.4.1.8072.2.3.0.1", rate,
                                              nullptr, nullptr, 0, true),
                           1, kTagTrapV2, "public"),
         "30 74 02 01 01 04 06 70 75 62 6c 69 63 " + vendor_v2_pdu},
        {"vendor notification, SNMPv1: enterprise without .0.1, specific-trap "
         "1",
         community_message(named_notification("1.3.6.1.4.1.8072.2.3.0.1", rate,
                                              nullptr, nullptr, 0, true),
                           0, kTagTrapV1, "public"),
         "30 58 " + v1_head + " a4 4b 06 09 2b 06 01 04 01 bf 08 02 03 " +
             stamp + " 02 01 06 02 01 01 43 03 02 a6 2e 30 2d " +
             vendor_bindings},
        {"vendor notification, SNMPv3 scoped PDU",
         scoped_plaintext(named_notification("1.3.6.1.4.1.8072.2.3.0.1", rate,
                                             nullptr, nullptr, 0, true)),
         "30 74 " + engine + " " + vendor_v2_pdu},
    };
    for (const Case& c : cases) {
        const std::string want = hex_of(bytes_of_hex(c.want));
        EXPECT_EQ(c.got, want) << c.what << "\n  want " << spaced(want)
                               << "\n  got  " << spaced(c.got);
    }
}

// RFC 3584 section 3.2: the SNMPv1 fields of each kind of notification OID.
TEST(Message, SnmpV1FieldsOfANotificationOid) {
    struct Case {
        const char* oid;
        const char* enterprise_override;
        std::string enterprise;  // content bytes
        uint32_t generic;
        uint32_t specific;
    };
    // The six standard traps give a generic number one below their last arc: 5.1 is 0 and 5.6 is
    // 5, with specific 0. Any other OID gives generic 6, its last arc as the specific number and
    // the rest as enterprise, less a 0 that stands just before the last arc. So 8072.2.3.0.1 and
    // 8072.2.3.1 give the same SNMPv1 fields. In the linkDown row the override replaces the
    // enterprise alone; the generic number is still 2.
    const Case cases[] = {
        {"1.3.6.1.6.3.1.1.5.1", nullptr, "2b 06 01 06 03 01 01 05", 0, 0},
        {"1.3.6.1.6.3.1.1.5.6", nullptr, "2b 06 01 06 03 01 01 05", 5, 0},
        {"1.3.6.1.6.3.1.1.5.3", "1.3.6.1.4.1.9", "2b 06 01 04 01 09", 2, 0},
        // Not one of the six: an enterprise-specific trap under snmpTraps.
        {"1.3.6.1.6.3.1.1.5.7", nullptr, "2b 06 01 06 03 01 01 05", 6, 7},
        {"1.3.6.1.6.3.1.1.5.3.1", nullptr, "2b 06 01 06 03 01 01 05 03", 6, 1},
        {"1.3.6.1.4.1.8072.2.3.0.1", nullptr, "2b 06 01 04 01 bf 08 02 03", 6,
         1},
        {"1.3.6.1.4.1.8072.2.3.1", nullptr, "2b 06 01 04 01 bf 08 02 03", 6, 1},
        {"1.3.6.1.4.1.9.0.4294967295", nullptr, "2b 06 01 04 01 09", 6,
         4294967295u},
        {"1.3.5", nullptr, "2b", 6, 5},
    };
    for (const Case& c : cases) {
        NotificationId id{};
        const ObjectId override_oid =
            c.enterprise_override ? oid_of(c.enterprise_override) : ObjectId{};
        EXPECT_TRUE(notification_id_make(
            oid_of(c.oid), c.enterprise_override ? &override_oid : nullptr,
            &id))
            << c.oid;
        EXPECT_EQ(hex_of(id.enterprise.bytes, id.enterprise.len),
                  hex_of(bytes_of_hex(c.enterprise)))
            << c.oid;
        EXPECT_EQ(id.generic_trap, c.generic) << c.oid;
        EXPECT_EQ(id.specific_trap, c.specific) << c.oid;
    }
    // Too short to leave an enterprise of two arcs.
    for (const char* oid : {"1.3", "1.0.5"}) {
        // From 1.3 only the arc 1 is left once the last is taken off. From 1.0.5 the 0 goes as
        // well, which again leaves just 1.
        NotificationId id{};
        EXPECT_FALSE(notification_id_make(oid_of(oid), nullptr, &id)) << oid;
    }
}

TEST(Message, NotificationOidsAndBindingNamesThatAreRefused) {
    std::string arcs_129 = "1";
    for (int i = 1; i < 129; i++) {
        arcs_129 += ".1";
    }
    struct Case {
        std::string text;
        const char* reason;
    };
    // A binding name has to be an OID: text such as "1..3" is refused here, while an attribute of
    // a similar name would become a column. A leading dot is allowed, so ".5" fails for its single
    // arc and not for its form, but a trailing dot is not.
    const Case cases[] = {
        {"linkDown", "not dotted decimal"},
        {"", "not dotted decimal"},
        {"1.3.6.", "not dotted decimal"},
        {"1..3", "not dotted decimal"},
        {"5", "fewer than two arcs"},
        {".5", "fewer than two arcs"},
        {"3.1.1", "first arc above 2"},
        {"1.40.1", "second arc above 39 under a first arc of 0 or 1"},
        {"1.3.4294967296", "an arc is above 4294967295"},
        {arcs_129, "more than 128 arcs"},
    };
    for (const Case& c : cases) {
        ObjectId oid{};
        const char* reason = oid_from_text(c.text.c_str(), &oid);
        EXPECT_STREQ(reason, c.reason) << c.text;
        // The parser's reason must come through unchanged, so callers see the same text whichever
        // function they use.
        Problem p = binding_name_oid(c.text.c_str(), false, &oid);
        EXPECT_EQ(p.code, NETMGT_ERR_NAME) << c.text;
        EXPECT_STREQ(p.reason, c.reason) << c.text;
    }
    ObjectId oid{};
    // These two objects are refused even when the trap has no address, since every SNMPv2 list
    // already begins with them.
    for (const char* own :
         {"1.3.6.1.2.1.1.3.0", "1.3.6.1.6.3.1.1.4.1.0", ".1.3.6.1.2.1.1.3.0"}) {
        EXPECT_EQ(binding_name_oid(own, false, &oid).code, NETMGT_ERR_NAME)
            << own;
    }
    // snmpTrapAddress.0 is the trap's own only when it sends one.
    EXPECT_EQ(binding_name_oid("1.3.6.1.6.3.18.1.3.0", true, &oid).code,
              NETMGT_ERR_NAME);
    EXPECT_EQ(binding_name_oid("1.3.6.1.6.3.18.1.3.0", false, &oid).code,
              NETMGT_OK);
    EXPECT_EQ(binding_name_oid("2.999.4294967295", false, &oid).code,
              NETMGT_OK);
}

// A named notification's bindings stop at the limit as attributes do.
TEST(Message, NamedNotificationsStayWithinTheirLimit) {
    Notification n;
    EXPECT_TRUE(
        notification_id_make(oid_of("1.3.6.1.6.3.1.1.5.3"), nullptr, &n.id));
    notification_start_named(&n, default_encoded(), nullptr);
    // The limit is set after the start and before the first binding.
    ASSERT_EQ(notification_limit(&n, 100).code, NETMGT_OK);
    std::vector<uint8_t> big(90, 'x');
    AttributeRecord r{};
    std::strcpy(r.name, "1.3.6.1.2.1.1.5.0");
    r.type = NETMGT_OCTET_STRING;
    r.length = static_cast<int32_t>(big.size());
    r.value = big.data();
    // The binding would take 2 + 10 + 92 = 104 bytes: its header, the name element and the value
    // element. That is above 100, and the refusal must leave the list empty so that a smaller
    // binding can still be added.
    EXPECT_EQ(notification_bind(&n, r).code, NETMGT_ERR_TOO_BIG);
    EXPECT_EQ(n.bindings_len, 0u);
    // The same buffer with a shorter length: only its first 10 bytes are sent, and the binding
    // takes 2 + 10 + 12 = 24 bytes.
    r.length = 10;
    EXPECT_EQ(notification_bind(&n, r).code, NETMGT_OK);
    EXPECT_EQ(n.bindings_len, 24u);
}

}  // namespace
