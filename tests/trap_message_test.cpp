// The message builder: each attribute type's binding, binding names, what
// is refused, and the whole SNMPv2c message.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "netmgt.h"
#include "support/hex.h"
#include "trap_message.h"

namespace {

using namespace netmgt;

// Its 9 arcs are counted by hand in the calls below, and the expected names and the 116 and 117
// character limits follow from that count.
const uint32_t kEnterprise[] = {1, 3, 6, 1, 4, 1, 8072, 9999, 9999};

// Encodes one binding and returns it as hex. The name is the same each time, 1.3.6.1.2.1.1.5.0, so
// results differ only in the value element and the outer length.
std::string attribute_binding(int32_t type, const void* value, size_t length) {
    ObjectId name{};
    const uint32_t sys_name[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
    oid_append(&name, sys_name, 9);
    std::vector<uint8_t> buf(256);
    BerWriter w = ber_writer(buf.data(), buf.size());
    put_varbind_attribute(&w, name, type, value, length);
    EXPECT_FALSE(w.overflow);
    return hex_of(buf.data(), w.len);
}

// Passes the value's own bytes in host order with sizeof T as the length. T therefore has to be
// named at the call: the numeric types here take 4 bytes, and a double would be passed as 8.
template <typename T>
std::string binding_of(int32_t type, T value) {
    return attribute_binding(type, &value, sizeof value);
}

TEST(TrapMessage, EachAttributeTypeHasItsSnmpEncoding) {
    const uint8_t address[] = {10, 1, 2, 3};
    const uint32_t arcs[] = {1, 3, 6};
    const uint8_t octets[] = {0x0a, 0xff, 0x01};
    struct Case {
        const char* what;
        std::string got;
        const char* value;  // the value element after the binding's name
    };
    // Integers take the fewest bytes that keep the sign: the pattern 0xffffffff is read as -1 and
    // becomes the single byte ff, while the unsigned counter of the same bits needs a leading 00.
    // A string's length counts its NUL, which is not sent, so "abc" goes in as 4 and comes out as
    // 3. A float is its 4 big-endian bytes wrapped in an Opaque, 2.5 being 40 20 00 00.
    const Case cases[] = {
        {"integer -7", binding_of<int32_t>(NETMGT_INTEGER, -7), "02 01 f9"},
        {"integer 2^32-1 pattern", binding_of<uint32_t>(NETMGT_INTEGER, 0xffffffff), "02 01 ff"},
        {"enumeration", binding_of<int32_t>(NETMGT_ENUMERATION, 2), "02 01 02"},
        {"counter", binding_of<uint32_t>(NETMGT_COUNTER, 4294967295u), "41 05 00 ff ff ff ff"},
        {"gauge", binding_of<uint32_t>(NETMGT_GAUGE, 7), "42 01 07"},
        {"unix time", binding_of<uint32_t>(NETMGT_UNIX_TIME, 1700000000), "42 04 65 53 f1 00"},
        {"timeticks", binding_of<uint32_t>(NETMGT_TIMETICKS, 360000), "43 03 05 7e 40"},
        {"ip address", attribute_binding(NETMGT_IP_ADDRESS, address, 4), "40 04 0a 01 02 03"},
        {"character string", attribute_binding(NETMGT_STRING, "abc", 4), "04 03 61 62 63"},
        {"empty character string", attribute_binding(NETMGT_STRING, "", 1), "04 00"},
        {"octet string", attribute_binding(NETMGT_OCTET_STRING, octets, 3), "04 03 0a ff 01"},
        {"empty octet string", attribute_binding(NETMGT_OCTET_STRING, octets, 0), "04 00"},
        {"object identifier", attribute_binding(NETMGT_OBJECT_ID, arcs, 12), "06 02 2b 06"},
        {"float 2.5", binding_of<float>(NETMGT_FLOAT, 2.5f), "44 07 9f 78 04 40 20 00 00"},
        {"float -0.1", binding_of<float>(NETMGT_FLOAT, -0.1f), "44 07 9f 78 04 bd cc cc cd"},
    };
    for (const Case& c : cases) {
        // Tag 06, length 08 and the 8 content bytes of the name: 10 bytes in all, the 10 added to
        // the outer length below.
        const std::string name = "06082b06010201010500";
        const std::string value = hex_of(bytes_of_hex(c.value));
        // Two hex digits make a byte, so "02 01 f9" gives 10 + 3 = 13, written 0d. One length byte
        // is enough because the longest value, a float of 9 bytes, gives 19, well under 128.
        const std::string want = "30" + hex_of(std::string(1, char(10 + value.size() / 2))) + name + value;
        EXPECT_EQ(c.got, want) << c.what;
    }
}

// Returns the name as dotted text, empty when it has no arcs, and hands the outcome back through
// problem so that a caller can check both.
std::string name_oid(const char* name, int32_t type, AttributeProblem* problem) {
    ObjectId oid{};
    *problem = attribute_name_oid(kEnterprise, 9, name, type, &oid);
    std::string text;
    for (size_t i = 0; i < oid.count; i++) {
        text += (i ? "." : "") + std::to_string(oid.arcs[i]);
    }
    return text;
}

TEST(TrapMessage, AttributeNamesBecomeBindingNames) {
    const std::string e = "1.3.6.1.4.1.8072.9999.9999";
    struct Case {
        const char* name;
        int32_t type;
        std::string oid;
    };
    // A plain name becomes the enterprise, 2, the type, the name's length and then one arc a byte:
    // "count" with type 5 ends in .2.5.5 and five arcs, the second 5 being the length. A UTF-8
    // character counts by its bytes, so "\xc3\xa9" has length 2. Text that is a dotted OID is used
    // as it stands, without a leading dot and without the type; "1", "1..2" and "1.3.x" are not
    // such OIDs and are spelled out byte by byte.
    const Case cases[] = {
        {"count", 5, e + ".2.5.5.99.111.117.110.116"},
        {"c", 20, e + ".2.20.1.99"},
        {"", 9, e + ".2.9.0"},
        {"\xc3\xa9", 9, e + ".2.9.2.195.169"},
        {"1", 5, e + ".2.5.1.49"},
        {"1..2", 5, e + ".2.5.4.49.46.46.50"},
        {"1.3.x", 5, e + ".2.5.5.49.46.51.46.120"},
        {"1.3.6.1.2.1.1.5.0", 9, "1.3.6.1.2.1.1.5.0"},
        {".1.3.6.1.2.1.1.5.0", 9, "1.3.6.1.2.1.1.5.0"},
        {"2.999.4294967295", 5, "2.999.4294967295"},
    };
    for (const Case& c : cases) {
        AttributeProblem problem;
        EXPECT_EQ(name_oid(c.name, c.type, &problem), c.oid) << c.name;
        EXPECT_EQ(problem.code, NETMGT_OK) << c.name;
    }
    // 9 enterprise arcs, 2, the type and the length leave 116 for the name.
    AttributeProblem problem;
    // 9 + 1 + 1 + 1 + 116 makes 128 arcs, the most a name may have.
    EXPECT_EQ(name_oid(std::string(116, 'a').c_str(), 5, &problem).empty(), false);
    EXPECT_EQ(problem.code, NETMGT_OK);
}

TEST(TrapMessage, UnusableNamesAreRefused) {
    // The loop adds 128 arcs to the first, one more than the limit.
    std::string arcs_129 = "1";
    for (int i = 1; i < 129; i++) {
        arcs_129 += ".1";
    }
    // With the 12 arcs in front of it, a name of 117 characters would come to 129.
    const std::string long_name(117, 'a');
    // The first three name sysUpTime.0 and snmpTrapOID.0, which a trap carries as bindings of its
    // own. The others look like OIDs but break a rule: a first arc above 2, a second above 39
    // under 1, an arc of 2^32, too many arcs. They are refused rather than spelled out as text.
    const char* names[] = {
        "1.3.6.1.2.1.1.3.0",      "1.3.6.1.6.3.1.1.4.1.0",
        ".1.3.6.1.6.3.1.1.4.1.0", "3.1",
        "1.40",                   "1.4294967296",
        arcs_129.c_str(),         long_name.c_str(),
    };
    for (const char* name : names) {
        ObjectId oid{};
        AttributeProblem problem = attribute_name_oid(kEnterprise, 9, name, 5, &oid);
        EXPECT_EQ(problem.code, NETMGT_ERR_NAME) << name;
        EXPECT_NE(problem.reason, nullptr) << name;
    }
}

TEST(TrapMessage, ValuesThatDoNotFitTheirTypeAreRefused) {
    const uint32_t one_arc[] = {1};
    const uint32_t first_3[] = {3, 1};
    const uint32_t second_40[] = {1, 40};
    // Under a first arc of 2 the second may exceed 39, so 2.999 is valid.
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
    // Lengths are in bytes, 4 to an arc: 6 is no whole number of arcs and is a length error, while
    // 0 is whole but leaves no OID. A character string must hold its NUL within the length, so
    // "abc" with 3 fails and "" with 1 passes. A null value is accepted only with an octet string
    // of length 0.
    const Case cases[] = {
        {"unknown type", 99, 4, &four, NETMGT_ERR_TYPE},
        {"type 0", 0, 4, &four, NETMGT_ERR_TYPE},
        {"integer of 3 bytes", NETMGT_INTEGER, 3, &four, NETMGT_ERR_LENGTH},
        {"counter of 8 bytes", NETMGT_COUNTER, 8, &four, NETMGT_ERR_LENGTH},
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
        {"oid of 129 arcs", NETMGT_OBJECT_ID, 4 * 129, arcs_129.data(), NETMGT_ERR_OBJECT_ID},
        {"oid 2.999", NETMGT_OBJECT_ID, 8, fine, NETMGT_OK},
        {"oid of 128 arcs", NETMGT_OBJECT_ID, 4 * 128, arcs_128.data(), NETMGT_OK},
        {"empty octet string", NETMGT_OCTET_STRING, 0, nullptr, NETMGT_OK},
        {"string of its NUL", NETMGT_STRING, 1, "", NETMGT_OK},
    };
    for (const Case& c : cases) {
        AttributeProblem problem = check_attribute_value(c.type, c.length, c.value);
        EXPECT_EQ(problem.code, c.code) << c.what;
        // A reason must be given for each refusal and be null on success.
        EXPECT_EQ(problem.reason == nullptr, c.code == NETMGT_OK) << c.what;
    }
}

TEST(TrapMessage, WholeMessageLayout) {
    const uint8_t community[] = {'p', 'u', 'b', 'l', 'i', 'c'};
    std::vector<uint8_t> buf(kMaxMessageSize);
    BerWriter w = ber_writer(buf.data(), buf.size());
    put_trap_message(&w, TrapHeader{community, 6, 0x01020304, 100}, nullptr, 0);
    // The lengths nest: the uptime binding is 10 + 3 = 13 bytes (0d), the list 15 (0f), the PDU 12
    // + 17 = 29 (1d) and the message 3 + 8 + 31 = 42 (2a). The uptime of 100 is the final 64, and
    // with no payload it is the only binding.
    const std::string want = hex_of(bytes_of_hex(
        "30 2a 02 01 01 04 06 70 75 62 6c 69 63"
        " a7 1d 02 04 01 02 03 04 02 01 00 02 01 00"
        " 30 0f 30 0d 06 08 2b 06 01 02 01 01 03 00 43 01 64"));
    EXPECT_EQ(hex_of(buf.data(), w.len), want);
}

TEST(TrapMessage, MaxSizeIsTheSizeOfTheLargestHeader) {
    const std::vector<uint8_t> community(255, 'c');
    // The sizes make the length fields grow: with an empty community, 80 bytes of bindings give a
    // message content of 120, which fits one length byte, and 90 give 130, which does not.
    for (size_t bindings : {0, 80, 90, 200, 65000}) {
        for (size_t community_len : {0, 6, 255}) {
            std::vector<uint8_t> payload(bindings, 0);
            std::vector<uint8_t> buf(70000);
            BerWriter w = ber_writer(buf.data(), buf.size());
            // INT32_MAX fills 4 bytes and UINT32_MAX takes 5 with its leading 00, the widest
            // either field gets, so the computed maximum must be met exactly.
            put_trap_message(&w, TrapHeader{community.data(), community_len,
                                            INT32_MAX, UINT32_MAX},
                             payload.data(), payload.size());
            EXPECT_EQ(trap_message_max_size(community_len, bindings), w.len)
                << bindings << " bytes of bindings";
            // A new writer starts again at length 0 in the same buffer.
            w = ber_writer(buf.data(), buf.size());
            put_trap_message(&w, TrapHeader{community.data(), community_len, 1, 0},
                             payload.data(), payload.size());
            // The small request-id and uptime save 3 + 4 bytes, and shorter length fields may save
            // more, so only the upper bound is checked.
            EXPECT_LE(w.len, trap_message_max_size(community_len, bindings));
        }
    }
}

}  // namespace
