// The message layer over arbitrary attribute records: every shape of record
// the C interface can be handed (any type code, any length, negative ones
// too, any name and value bytes), as attributes and as bindings named by
// OID, in notifications named E.0.agent or by any notification OID.  The target
// checks that each refusal has the code its input calls for, that what names an
// input in a message is one line, and that every notification built, in every
// kind of message, fits one datagram and decodes with every binding in place.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "fuzz_input.h"
#include "netmgt.h"
#include "require.h"
#include "text/shown_text.h"
#include "usm/usm_message.h"
#include "usm/usm_user.h"
#include "wire/ber_reader.h"
#include "wire/incoming_message.h"
#include "wire/message.h"
#include "wire/notification.h"

namespace {

using namespace netmgt;

// Nine arcs. The same constant fills the enterprise handed to the message layer and is compared
// with what comes back in a v1 trap, so both sides follow a change here.
const uint32_t kEnterprise[] = {1, 3, 6, 1, 4, 1, 8072, 9999, 9999};

using fuzz::Input;

// The first twelve have a case of their own in value_code; the last four (0, 6, 99 and -1) reach
// its default and call for NETMGT_ERR_TYPE. With sixteen entries, a byte taken modulo the size
// picks each equally often.
constexpr int32_t kTypes[] = {5,  7,  9,  13, 14, 16, 17, 19,
                              20, 21, 22, 23, 0,  6,  99, -1};

// Copies rather than casts, since the bytes need not be aligned for a uint32_t. The order is the
// host's, unlike the big-endian Input::u32.
uint32_t native_u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Takes an optional leading dot, then at least two runs of digits with single dots between them:
// "1.3" and ".1.3" pass, while "1", "1..3" and "1.3." do not. The size of an arc is not looked at,
// so a dotted text may still be refused as an OID for another reason.
bool is_dotted(const char* name) {
    const char* p = name[0] == '.' ? name + 1 : name;
    size_t arcs = 0;
    for (;;) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        while (*p >= '0' && *p <= '9') {
            p++;
        }
        arcs++;
        if (*p == '\0') {
            return arcs >= 2;
        }
        if (*p++ != '.') {
            return false;
        }
    }
}

// The code the record's value calls for, before its name is looked at.
int32_t value_code(int32_t type, int32_t length,
                   const std::vector<uint8_t>& value) {
    // Comes before the type, so type 99 with length -1 calls for the length code, not the type
    // code. The casts to size_t below also rely on it.
    if (length < 0) {
        return NETMGT_ERR_LENGTH;
    }
    switch (type) {
        case 5:
        case 7:
        case 13:
        case 14:
        case 19:
        case 20:
        case 21:
        case 22:
            return length == 4 ? NETMGT_OK : NETMGT_ERR_LENGTH;
        case 23:
            return length == 8 ? NETMGT_OK : NETMGT_ERR_LENGTH;
        // The length counts the terminating zero, so an empty value is refused, and length > 0
        // must be tested before the last byte is read. The caller has made sure that value holds
        // length bytes.
        case 9:
            return length > 0 && value[static_cast<size_t>(length) - 1] == 0
                       ? NETMGT_OK
                       : NETMGT_ERR_LENGTH;
        case 16:
            return NETMGT_OK;
        // The value is an array of four-byte arcs in host order. Six bytes fail on length; four
        // bytes make one arc and fail as an object identifier, as do the arcs 1, 40, because a
        // second arc above 39 is allowed only under a first arc of 2. An empty value has count 0
        // and gets the object identifier code too.
        case 17: {
            if (length % 4 != 0) {
                return NETMGT_ERR_LENGTH;
            }
            const size_t count = static_cast<size_t>(length) / 4;
            const uint32_t first = count > 0 ? native_u32(value.data()) : 0;
            const uint32_t second =
                count > 1 ? native_u32(value.data() + 4) : 0;
            if (count < 2 || count > kMaxArcs || first > 2 ||
                (first < 2 && second > 39)) {
                return NETMGT_ERR_OBJECT_ID;
            }
            return NETMGT_OK;
        }
        default:
            return NETMGT_ERR_TYPE;
    }
}

void require_one_line(const char* text) {
    for (const char* p = text; *p != '\0'; p++) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // fail as control bytes.
        const auto c = static_cast<unsigned char>(*p);
        REQUIRE(c >= 0x20 && c != 0x7F, "control byte %02x in \"%s\"", c, text);
    }
}

// Takes the reader by value, so the caller's own position does not move. The loop ends both at the
// end and at a binding that does not decode; ber_at_end tells the two apart.
size_t count_bindings(BerReader bindings) {
    size_t n = 0;
    ObjectId name;
    uint8_t tag;
    BerReader value;
    while (next_binding(&bindings, &name, &tag, &value)) {
        n++;
    }
    REQUIRE(ber_at_end(bindings), "bindings left undecoded");
    return n;
}

// The kinds of message a notification goes out in.
enum class Kind { v1, v2c_trap, v2c_inform, v3_trap };

// Describes the envelope that built_bindings will write for the same kind, so that the limit set
// on the notification matches the message built later. The two must change together.
MessageBound bound_of(Kind kind, size_t community_len, const UsmUser& usm) {
    MessageBound b{};
    switch (kind) {
        case Kind::v1:
            b.version = 0;
            break;
        case Kind::v2c_trap:
        case Kind::v2c_inform:
            b.version = 1;
            break;
        case Kind::v3_trap:
            b.version = 3;
            b.engine_id_len = usm.engine_id_len;
            b.user_len = usm.name_len;
            break;
    }
    b.community_len = community_len;
    return b;
}

uint8_t message[kMaxMessageSize];
uint8_t scratch[kMaxMessageSize];

// Builds the message and decodes it again; returns its bindings.
size_t built_bindings(Kind kind, const Notification& n,
                      const std::vector<uint8_t>& community,
                      const UsmUser& usm) {
    // Indexed by Kind, so the order must stay that of the enum: v1, v2c_trap, v2c_inform, v3_trap.
    const uint8_t tags[] = {kTagTrapV1, kTagTrapV2, kTagInform, kTagTrapV2};
    // The largest values have the longest encodings, which makes the message as long as these
    // fields can make it and puts the size bound to the test.
    const PduFields pdu = notification_pdu(n, tags[static_cast<int>(kind)],
                                           INT32_MAX, UINT32_MAX);
    size_t len = 0;
    if (kind == Kind::v3_trap) {
        UsmEnvelope e{};
        e.engine_id = usm.engine_id;
        e.engine_id_len = usm.engine_id_len;
        // At their largest for the same reason: each of these takes the full four content bytes of
        // a 32-bit INTEGER.
        e.boots = INT32_MAX;
        e.time = INT32_MAX;
        e.msg_id = INT32_MAX;
        const ScopedPduFields fields{usm.engine_id, usm.engine_id_len, nullptr,
                                     0, pdu};
        REQUIRE(
            usm_encode(usm, e, fields, scratch, message, sizeof message, &len)
                .ok(),
            "a v3 message within its bound does not fit");
        V3Message m;
        REQUIRE(decode_v3_message(message, len, &m),
                "a built v3 message does not decode");
        ScopedPdu s;
        REQUIRE(decode_scoped_pdu(m.scoped_pdu, m.scoped_pdu_len, &s),
                "its ScopedPDU");
        return count_bindings(s.pdu.bindings);
    }
    const CommunityHeader h{kind == Kind::v1 ? 0 : 1, community.data(),
                            community.size()};
    BerWriter w = ber_writer(message, sizeof message);
    put_community_message(&w, h, pdu);
    REQUIRE(!w.overflow, "a message within its bound does not fit");
    // The size worked out in advance has to agree with the bytes written, not merely be enough for
    // them.
    REQUIRE(w.len == community_message_size(h, pdu), "size %zu written %zu",
            community_message_size(h, pdu), w.len);
    len = w.len;
    if (kind != Kind::v1) {
        CommunityMessage m;
        REQUIRE(decode_community_message(message, len, &m),
                "a built message does not decode");
        REQUIRE(m.pdu.tag == pdu.tag && m.pdu.request_id == INT32_MAX,
                "PDU header");
        return count_bindings(m.pdu.bindings);
    }
    // The Trap-PDU of SNMPv1 has its own fields before the bindings.
    BerReader r = ber_reader(message, len);
    BerReader body;
    BerReader trap;
    BerReader field;
    ObjectId enterprise;
    int32_t number;
    uint32_t stamp;
    // Each read moves its reader past the element, so the checks from here on must stay in the
    // order of the fields on the wire. The ber_at_end calls show that nothing trails the message,
    // the PDU or the bindings.
    REQUIRE(ber_read_element(&r, kTagSequence, &body) && ber_at_end(r),
            "v1 message");
    REQUIRE(ber_read_int32(&body, kTagInteger, &number) && number == 0,
            "v1 version");
    REQUIRE(ber_read_octet_string(&body, &field), "v1 community");
    REQUIRE(ber_read_element(&body, kTagTrapV1, &trap) && ber_at_end(body),
            "v1 PDU");
    REQUIRE(ber_read_object_id(&trap, &enterprise), "v1 enterprise");
    // An arc of 32 bits, written seven bits to a byte, takes at most five bytes.
    uint8_t encoded[kMaxArcs * 5];
    const size_t encoded_len = ber_encode_object_id(
        enterprise.arcs, enterprise.count, encoded, sizeof encoded);
    // A named notification holds its enterprise already encoded, so the decoded arcs are encoded
    // again to compare bytes; otherwise the arcs are compared directly with the constant.
    REQUIRE(
        n.named
            ? encoded_len == n.id.enterprise.len &&
                  std::memcmp(encoded, n.id.enterprise.bytes, encoded_len) == 0
            : oid_equal(enterprise, kEnterprise, std::size(kEnterprise)),
        "v1 enterprise");
    REQUIRE(ber_read_element(&trap, kTagIpAddress, &field) && field.len == 4,
            "agent-addr");
    // In SNMPv1, generic-trap 6 is enterpriseSpecific, which is what a notification named
    // E.0.agent must carry.
    REQUIRE(
        ber_read_int32(&trap, kTagInteger, &number) &&
            number == (n.named ? static_cast<int32_t>(n.id.generic_trap) : 6),
        "generic-trap");
    REQUIRE(ber_read_int32(&trap, kTagInteger, &number), "specific-trap");
    REQUIRE(ber_read_uint32(&trap, kTagTimeTicks, &stamp), "time-stamp");
    REQUIRE(ber_read_element(&trap, kTagSequence, &field) && ber_at_end(trap),
            "bindings");
    return count_bindings(field);
}

}  // namespace

// Takes the settings off the front of the input in a fixed order, starts and limits the
// notification, adds records until the input runs out, then builds the message and counts its
// bindings. It returns early where a refusal leaves nothing to build.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Notification n;
    Input in{data, size};
    const auto kind = static_cast<Kind>(in.byte() % 4);
    // One byte gives the length, up to 255, and the bytes follow. Where the input ends early the
    // vector is shorter, so later code goes by its size and not by the length byte.
    const std::vector<uint8_t> community = in.bytes(in.byte());
    int32_t agent = 0;
    for (int i = 0; i < 4; i++) {
        agent =
            static_cast<int32_t>(static_cast<uint32_t>(agent) << 8 | in.byte());
    }
    // Clears the sign bit, so the agent lies in 0 to INT32_MAX: four bytes of 0xFF give
    // 0x7FFFFFFF.
    agent &= 0x7FFFFFFF;
    const int32_t priority = in.byte() % 4;
    std::vector<uint8_t> origin = in.bytes(in.byte());
    std::vector<uint8_t> group = in.bytes(in.byte());
    // Ends the text for use as a C string. A zero byte from the input ends it earlier.
    origin.push_back(0);
    group.push_back(0);
    ObjectId enterprise{};
    oid_append(&enterprise, kEnterprise, std::size(kEnterprise));
    static EncodedOid encoded;
    encode_enterprise(enterprise, &encoded);
    static UsmUser usm;
    // The object is static and lives on between inputs, so it is reset to make each run depend on
    // its own input alone.
    usm = UsmUser{};
    std::memcpy(usm.name, "fuzz", 4);
    usm.name_len = 4;
    std::memset(usm.engine_id, 0x80, 21);
    usm.engine_id_len = 21;

    const char* origin_text = reinterpret_cast<const char*>(origin.data());
    const char* group_text = reinterpret_cast<const char*>(group.data());
    // Named by an OID of the input's, or E.0.agent.
    const bool named = in.byte() % 2 == 1;
    // A named notification leaves out what is not given.
    const bool origin_given = priority != 1;
    // Priority 1 leaves out the origin, 2 the group and 0 the priority itself, while 3 gives all
    // three.
    const bool group_given = priority != 2;
    size_t own = 0;
    if (named) {
        std::vector<uint8_t> oid_text = in.bytes(in.byte() % 64);
        oid_text.push_back(0);
        const char* text = reinterpret_cast<const char*>(oid_text.data());
        ObjectId oid;
        const char* reason = oid_from_text(text, &oid);
        require_one_line(shown(text).text);
        if (reason != nullptr) {
            // Only the dotted form's own refusals name it as not dotted.
            const bool as_text =
                std::strcmp(reason, "not dotted decimal") == 0 ||
                std::strcmp(reason, "fewer than two arcs") == 0;
            // The reason must blame the form exactly when is_dotted rejects the text. "1" is
            // refused for having fewer than two arcs and is_dotted agrees; a text that is_dotted
            // accepts must have been refused for something else.
            REQUIRE(as_text != is_dotted(text), "\"%s\": %s", shown(text).text,
                    reason);
            return 0;
        }
        REQUIRE(is_dotted(text), "\"%s\" accepted as an OID", shown(text).text);
        // Failure ends the case only for v1, whose trap header carries the enterprise and
        // generic-trap held in n.id. The other kinds go on.
        if (!notification_id_make(oid, nullptr, &n.id) && kind == Kind::v1) {
            return 0;
        }
        notification_start_named(&n, encoded,
                                 origin_given ? origin_text : nullptr);
    } else {
        if (!notification_start(&n, encoded, origin_text, agent, group_text,
                                priority)
                 .ok()) {
            return 0;
        }
        // These bindings are there from the start, one more of them when there is an address. From
        // here on own counts every binding that n.attributes does not.
        own = n.has_address ? 4 : 3;
    }
    // Must come before any record is added: it is this limit that makes later additions fail with
    // NETMGT_ERR_TOO_BIG, instead of the finished message failing to fit.
    const Problem limited = notification_limit(
        &n, largest_bindings_len(bound_of(kind, community.size(), usm), n));
    if (!limited.ok()) {
        REQUIRE(limited.code == NETMGT_ERR_TOO_BIG, "code %d", limited.code);
        return 0;
    }
    // Each pass takes at least one byte, so the loop ends. Past the end of the input the remaining
    // fields of a record read as zero.
    while (in.left > 0) {
        AttributeRecord record{};
        const std::vector<uint8_t> name = in.bytes(in.byte() % 140);
        // The name may have up to 139 bytes, of which at most 127 are copied; the record was
        // zeroed first, so that a terminator follows them.
        if (!name.empty()) {
            std::memcpy(record.name, name.data(),
                        name.size() < 127 ? name.size() : 127);
        }
        record.type = kTypes[in.byte() % (sizeof kTypes / sizeof kTypes[0])];
        const uint8_t high = in.byte();
        // Two bytes, high one first, read as a signed number: 0x01 0x04 is 260 and 0xFF 0xFE is
        // -2. A negative length takes no value bytes but is still passed on.
        const auto length = static_cast<int16_t>(high << 8 | in.byte());
        const std::vector<uint8_t> value =
            in.bytes(length > 0 ? static_cast<size_t>(length) : 0);
        if (length > 0 && value.size() < static_cast<size_t>(length)) {
            break;  // the input ended inside the value
        }
        record.length = length;
        record.value = value.empty() ? nullptr : value.data();
        const int32_t before = n.attributes;
        const size_t bindings_before = n.bindings_len;
        // A binding named by OID, or an attribute.
        const bool as_binding = (high & 0x40) != 0;
        const Problem p = as_binding ? notification_bind(&n, record)
                                     : notification_add(&n, record);
        const int32_t want = value_code(record.type, record.length, value);
        require_one_line(shown(record.name).text);
        if (as_binding) {
            // A bad value must be reported by its own code, ahead of any fault in the name or the
            // size. A good value may still be refused, but only for one of those two.
            REQUIRE(want == NETMGT_OK || p.code == want,
                    "code %d for a binding, want %d", p.code, want);
            REQUIRE(p.ok() || p.code == want || p.code == NETMGT_ERR_NAME ||
                        p.code == NETMGT_ERR_TOO_BIG,
                    "code %d for a binding", p.code);
            REQUIRE(!p.ok() || is_dotted(record.name),
                    "binding \"%s\" accepted", shown(record.name).text);
            REQUIRE(p.ok() == (n.bindings_len > bindings_before),
                    "a binding appended or not");
            // An accepted binding is counted here and not in n.attributes, so the final sum would
            // come out short without it.
            own += p.ok() ? 1 : 0;
            continue;
        }
        if (want != NETMGT_OK) {
            REQUIRE(p.code == want, "code %d for type %d length %d, want %d",
                    p.code, record.type, record.length, want);
        } else if (!is_dotted(record.name) &&
                   std::strlen(record.name) > kMaxArcs - enterprise.count - 4) {
            // Sets the bytes of a textual name against arcs: what is left of kMaxArcs after the
            // nine of the enterprise and four more. One byte beyond that must be refused as a
            // name.
            REQUIRE(p.code == NETMGT_ERR_NAME,
                    "code %d for a name of %zu bytes", p.code,
                    std::strlen(record.name));
        } else {
            REQUIRE(p.code == NETMGT_OK || p.code == NETMGT_ERR_NAME ||
                        p.code == NETMGT_ERR_TOO_BIG,
                    "code %d", p.code);
            // Only a dotted name may be refused here for its name, so a short textual one, even an
            // empty one, must not be.
            REQUIRE(p.code != NETMGT_ERR_NAME || is_dotted(record.name),
                    "name \"%s\" refused", shown(record.name).text);
        }
        REQUIRE(p.ok() == (p.reason == nullptr),
                "a reason exactly with a refusal");
        if (p.ok()) {
            REQUIRE(
                n.attributes == before + 1 && n.bindings_len > bindings_before,
                "accepted but not appended");
        } else {
            // A refused record has to leave the notification as it was, because the loop goes on
            // adding to the same one.
            REQUIRE(n.attributes == before && n.bindings_len == bindings_before,
                    "refused but changed");
        }
    }
    if (named) {
        const size_t before = n.bindings_len;
        // A named notification gets its own bindings after the records, which may have used up the
        // room, so too big is the one refusal allowed.
        const Problem p =
            notification_add_own(&n, origin_given ? origin_text : nullptr,
                                 group_given ? group_text : nullptr, priority);
        if (!p.ok()) {
            REQUIRE(p.code == NETMGT_ERR_TOO_BIG, "code %d", p.code);
            return 0;
        }
        REQUIRE(n.bindings_len > before ||
                    (!origin_given && !group_given && priority == 0),
                "the given own bindings appended");
        // With priority 2 and an address this adds the origin, the priority and the address, which
        // makes 3.
        own += (origin_given ? 1 : 0) + (group_given ? 1 : 0) +
               (priority != 0 ? 1 : 0) + (n.has_address ? 1 : 0);
    }
    const size_t bindings = built_bindings(kind, n, community, usm);
    // SNMPv2 notifications begin with sysUpTime.0 and snmpTrapOID.0, which v1 carries as header
    // fields instead. An unnamed notification with an address and two attributes has 4 + 2 = 6
    // bindings in v1 and 8 in the other kinds.
    const size_t want =
        own + static_cast<size_t>(n.attributes) + (kind == Kind::v1 ? 0 : 2);
    REQUIRE(bindings == want, "%zu bindings, want %zu", bindings, want);
    return 0;
}
