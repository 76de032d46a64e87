/*
 * Turns the messages of a session into readable log lines. debug_open allocates the state, and
 * debug_sent and debug_received then pass each message to the SNMPv3 or the community describer,
 * which decodes it again and builds a line: begin writes the head, the add_ helpers append the
 * content and emit hands it to the log function or standard error. A session has one line buffer,
 * so a line must be emitted before the next one is begun. For SNMPv3 the session's usm part is
 * given pointers into the state, through which the plaintext of a sent message reaches debug_sent.
 */
#include "delivery/debug_log.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/secret_memory.h"
#include "base/system_error.h"
#include "netmgt.h"
#include "text/shown_text.h"
#include "wire/snmp_constants.h"

namespace netmgt {

// A description takes at most five characters per byte of a message (an
// escaped byte of a string), its hex three; the rest is the line's head.
inline constexpr size_t kLineSize = 5 * (kMaxMessageSize + 1) + 1024;

// Allocated with malloc in debug_open, so no constructor or member initializer would run: a new
// field that needs a starting value must be set there.
struct DebugState {
    uint8_t plaintext[kMaxMessageSize];  // SNMPv3: what is encrypted
    // 0 means that there is no plaintext for the current message, which debug_sent then describes
    // by its header alone.
    size_t plaintext_len;
    char line[kLineSize];
};

namespace {

void add_shown(TextBuffer* l, const uint8_t* bytes, size_t n) {
    append_shown(l, reinterpret_cast<const char*>(bytes), n);
}

void add_hex(TextBuffer* l, const uint8_t* bytes, size_t n) {
    for (size_t k = 0; k < n; k++) {
        l->append_format(k == 0 ? "%02x" : " %02x", bytes[k]);
    }
}

// To the log, or to standard error with write: what stdio would add (its
// own buffer, and four more imports for the loader to bind in every
// process) buys nothing for whole lines.
void emit(Session* s, int level, const TextBuffer& l) {
    // The log function gets the line ended by a zero byte and without a newline; only the path to
    // standard error adds one.
    if (s->log_fn != nullptr) {
        s->log_fn(s->log_context, level, l.c_str());
        return;
    }
    // The line's buffer keeps a byte past its room for the newline.
    char* text = s->debug->line;
    // l must come from begin on this same session, because the bytes written are taken from
    // s->debug->line and only the length from l. The newline replaces the ending zero, so that
    // line and newline go out together: a line of 10 characters is written as 11 bytes.
    text[l.size()] = '\n';
    size_t done = 0;
    // A short write goes on from done, and one interrupted by a signal is tried again; another
    // failure drops the rest of the line.
    while (done < l.size() + 1) {
        const ssize_t n =
            write(STDERR_FILENO, text + done, l.size() + 1 - done);
        if (n <= 0 && errno != EINTR) {
            break;
        }
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    // Ends the text with a zero byte again, so that the buffer is a C string as before.
    text[l.size()] = '\0';
}

// The UTC date and time, worked out from the days since 1970 (the civil
// calendar of H. Hinnant's days_from_civil, inverted) rather than by
// gmtime_r and strftime, for the same reason.
void add_utc(TextBuffer* l, const timespec& now) {
    const int64_t seconds = now.tv_sec;
    // Division in C++ rounds toward zero, so a negative remainder takes one more day off. Second
    // -1 gives days -1 and of_day 86399, which is 23:59:59 on the last day of 1969.
    const int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
    const int64_t of_day = seconds - days * 86400;
    // Counts days from 1 March of year 0 instead of 1970. With years that start in March, the leap
    // day is the last day of a year and needs no case of its own.
    const int64_t z = days + 719468;
    // An era is 400 years, or 146097 days, after which the calendar repeats. Day 11017 gives z
    // 730485, which is exactly 5 eras, so the rest comes out as 0 and the date as 2000-03-01.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days passed so far, so that dividing by 365 gives the year of the era, 0
    // to 399. For day 0 (1970-01-01) doe is 135080 and yoe is (135080 - 92 + 3 - 0) / 365 = 369.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and five of them in a row from there have 153 days. On day 0,
    // doy is 306, so mp is 1532 / 153 = 10 and day is 306 - 306 + 1 = 1.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // Back to months from January: mp 10 becomes month 1. January and February belong to the March
    // year before, so the year gains one: 369 + 4 * 400 + 1 = 1970.
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    l->append_format("%04" PRId64 "-%02" PRId64 "-%02" PRId64 "T%02" PRId64
                     ":%02" PRId64 ":%02" PRId64 ".%03ldZ",
                     year, month, day, of_day / 3600, of_day / 60 % 60,
                     of_day % 60, now.tv_nsec / 1000000);
}

// "netmgt: <UTC time> <what> <receiver>", the head of every line.
TextBuffer begin(Session* s, const char* what, size_t i) {
    // Starts again at the front of the session's only line buffer, so a TextBuffer from an earlier
    // begin must not be used after this.
    TextBuffer l(s->debug->line, kLineSize - 1);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    l.append("netmgt: ");
    add_utc(&l, now);
    l.append_format(" %s %s", what, s->receivers[i].where);
    return l;
}

const char* pdu_name(uint8_t tag) {
    switch (tag) {
        case kTagGetRequest:
            return "GetRequest";
        case kTagResponse:
            return "Response";
        case kTagTrapV1:
            return "Trap-v1";
        case kTagInform:
            return "InformRequest";
        case kTagTrapV2:
            return "SNMPv2-Trap";
        case kTagReport:
            return "Report";
        default:
            return "PDU";
    }
}

// Reads big-endian content of up to nine bytes, since BER puts a zero byte before a 64-bit value
// whose top bit is set. The ninth shift pushes the first byte out, which loses nothing when it is
// that zero. Content 00 FF gives 255, and empty content gives 0.
uint64_t unsigned_of(const BerReader& content) {
    uint64_t v = 0;
    for (size_t k = 0; k < content.len && k < 9; k++) {
        v = (v << 8) | content.data[k];
    }
    return v;
}

int64_t signed_of(const BerReader& content) {
    if (content.len == 0) {
        return 0;
    }
    // The first byte carries the sign, so it is extended to 64 bits before the others are shifted
    // in: FF 7F starts as -1 and becomes -129. The shift is done unsigned because shifting a
    // negative value left is undefined before C++20.
    int64_t v = static_cast<int8_t>(content.data[0]);
    for (size_t k = 1; k < content.len && k < 8; k++) {
        v = static_cast<int64_t>(static_cast<uint64_t>(v) << 8) |
            content.data[k];
    }
    return v;
}

void add_oid(TextBuffer* l, const ObjectId& oid) {
    for (size_t k = 0; k < oid.count; k++) {
        l->append_format(k == 0 ? "%" PRIu32 : ".%" PRIu32, oid.arcs[k]);
    }
}

// An OBJECT IDENTIFIER's content bytes, arc by arc.
void add_oid_content(TextBuffer* l, const BerReader& content) {
    uint64_t arc = 0;
    bool first = true;
    for (size_t k = 0; k < content.len; k++) {
        // Each byte adds seven bits to the arc, and a set top bit says that more follow. An arc
        // whose last byte is absent is not printed.
        arc = (arc << 7) | (content.data[k] & 0x7Fu);
        if ((content.data[k] & 0x80u) != 0) {
            continue;
        }
        if (first) {
            // The first number packs two arcs as 40 * top + second, where top is at most 2 and
            // only under 2 may the second pass 39. So 2B is 43 and shows as 1.3, while 88 37 is
            // 1079 and shows as 2.999.
            const uint64_t top = arc < 80 ? arc / 40 : 2;
            l->append_format("%" PRIu64 ".%" PRIu64, top, arc - top * 40);
            first = false;
        } else {
            l->append_format(".%" PRIu64, arc);
        }
        arc = 0;
    }
}

// Control characters other than tab send a string to hex, a newline included. Bytes from 0x80 up
// pass and are left to append_shown, and an empty string counts as printable.
bool printable(const BerReader& content) {
    for (size_t k = 0; k < content.len; k++) {
        const uint8_t c = content.data[k];
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            return false;
        }
    }
    return true;
}

// The library's floats: Opaque wrapping the opaque-float of net-snmp
// (9F 78 04 and the IEEE single in network order).
bool add_opaque_float(TextBuffer* l, const BerReader& content) {
    // The length is tested first, so the three prefix bytes and the four of the number are there
    // to read.
    if (content.len != 7 || content.data[0] != 0x9F ||
        content.data[1] != 0x78 || content.data[2] != 0x04) {
        return false;
    }
    // Builds the bits as a number, which makes the result independent of the host's byte order;
    // memcpy then reinterprets them without breaking the aliasing rules. Bytes 42 48 00 00 show as
    // "Float 50".
    const uint32_t bits =
        static_cast<uint32_t>(unsigned_of(BerReader{content.data + 3, 4}));
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    l->append_format("Float %g", static_cast<double>(f));
    return true;
}

// A known tag with fitting content returns from its case. What breaks out of the switch, such as
// an IpAddress that is not four bytes or an Opaque that is no float, is shown below as its tag and
// raw bytes.
void add_value(TextBuffer* l, uint8_t tag, const BerReader& v) {
    switch (tag) {
        case 0x02:
            l->append_format("INTEGER %" PRId64, signed_of(v));
            return;
        case 0x04:
            if (printable(v)) {
                l->append("STRING \"");
                add_shown(l, v.data, v.len);
                l->append("\"");
            } else {
                l->append("Hex-STRING ");
                add_hex(l, v.data, v.len);
            }
            return;
        case 0x05:
            l->append("NULL");
            return;
        case 0x06:
            l->append("OID ");
            add_oid_content(l, v);
            return;
        case 0x40:
            if (v.len == 4) {
                l->append_format("IpAddress %u.%u.%u.%u", v.data[0], v.data[1],
                                 v.data[2], v.data[3]);
                return;
            }
            break;
        case 0x41:
            l->append_format("Counter32 %" PRIu64, unsigned_of(v));
            return;
        case 0x42:
            l->append_format("Gauge32 %" PRIu64, unsigned_of(v));
            return;
        case 0x43:
            l->append_format("Timeticks %" PRIu64, unsigned_of(v));
            return;
        case 0x44:
            if (add_opaque_float(l, v)) {
                return;
            }
            break;
        case 0x46:
            l->append_format("Counter64 %" PRIu64, unsigned_of(v));
            return;
        default:
            break;
    }
    l->append_format("tag 0x%02x ", tag);
    add_hex(l, v.data, v.len);
}

void add_bindings(TextBuffer* l, BerReader bindings) {
    ObjectId name;
    uint8_t tag = 0;
    BerReader value{};
    // Leads the first binding with ": " and later ones with "; ". The note on malformed bindings
    // uses whichever is due, so it reads properly even when no binding decoded.
    const char* separator = ": ";
    while (next_binding(&bindings, &name, &tag, &value)) {
        l->append(separator);
        add_oid(l, name);
        l->append(" = ");
        add_value(l, tag, value);
        separator = "; ";
    }
    // next_binding returns false both at the end and at a binding it cannot decode; bytes left
    // over tell the two apart.
    if (!ber_at_end(bindings)) {
        l->append_format("%smalformed bindings", separator);
    }
}

// A PDU element: a Trap-v1's own fields, or request-id and the rest.
void add_pdu(TextBuffer* l, BerReader pdu) {
    uint8_t tag = 0;
    BerReader content{};
    if (!ber_read_any(&pdu, &tag, &content)) {
        l->append(" malformed PDU");
        return;
    }
    l->append_format(" %s", pdu_name(tag));
    if (tag == kTagTrapV1) {
        ObjectId enterprise;
        BerReader addr{};
        int32_t generic = 0;
        int32_t specific = 0;
        uint32_t stamp = 0;
        BerReader bindings{};
        // The fields are read in wire order, each call moving content on to the next. The address
        // length must be checked here, as four bytes of it are printed below.
        if (!ber_read_object_id(&content, &enterprise) ||
            !ber_read_element(&content, 0x40, &addr) || addr.len != 4 ||
            !ber_read_int32(&content, 0x02, &generic) ||
            !ber_read_int32(&content, 0x02, &specific) ||
            !ber_read_uint32(&content, 0x43, &stamp) ||
            !ber_read_element(&content, 0x30, &bindings)) {
            l->append(" malformed");
            return;
        }
        l->append(" enterprise ");
        add_oid(l, enterprise);
        l->append_format(
            " agent-addr %u.%u.%u.%u generic-trap %d specific-trap %d "
            "time-stamp %" PRIu32,
            addr.data[0], addr.data[1], addr.data[2], addr.data[3], generic,
            specific, stamp);
        add_bindings(l, bindings);
        return;
    }
    int32_t request_id = 0;
    int32_t error_status = 0;
    int32_t error_index = 0;
    BerReader bindings{};
    if (!ber_read_int32(&content, 0x02, &request_id) ||
        !ber_read_int32(&content, 0x02, &error_status) ||
        !ber_read_int32(&content, 0x02, &error_index) ||
        !ber_read_element(&content, 0x30, &bindings)) {
        l->append(" malformed");
        return;
    }
    l->append_format(" request-id %d", request_id);
    // Both are zero in an ordinary request or trap, so they are shown only when one of them says
    // something.
    if (error_status != 0 || error_index != 0) {
        l->append_format(" error-status %d error-index %d", error_status,
                         error_index);
    }
    add_bindings(l, bindings);
}

// SNMPv1 or SNMPv2c: where the community lies in d, if it decodes.
bool community_at(const uint8_t* d, size_t n, int32_t* version,
                  BerReader* community, BerReader* pdu) {
    BerReader whole = ber_reader(d, n);
    BerReader message{};
    // *pdu is set only when the rest has decoded; message then stands just past the community, at
    // the PDU. The community is a view into d, which emit_community_hex relies on to find its
    // offset.
    return ber_read_element(&whole, 0x30, &message) &&
           ber_read_int32(&message, 0x02, version) &&
           ber_read_octet_string(&message, community) && (*pdu = message, true);
}

const char* version_name(int32_t version) {
    switch (version) {
        case 0:
            return "SNMPv1";
        case 1:
            return "SNMPv2c";
        case 3:
            return "SNMPv3";
        default:
            return "SNMP of an unknown version";
    }
}

const char* level_name(uint8_t flags) {
    if ((flags & kMsgFlagPriv) != 0) {
        return "authPriv";
    }
    return (flags & kMsgFlagAuth) != 0 ? "authNoPriv" : "noAuthNoPriv";
}

// Level 2: the bytes, with "**" for each byte of the community.
void emit_community_hex(Session* s, const char* what, size_t i,
                        const uint8_t* d, size_t n,
                        const BerReader& community) {
    TextBuffer l = begin(s, what, i);
    l.append_format(" bytes (%zu, community as **):", n);
    // Works only if community points into d. With from 7 and a community of 6 bytes, bytes 7 to 12
    // are shown as "**".
    const size_t from = static_cast<size_t>(community.data - d);
    for (size_t k = 0; k < n; k++) {
        const bool hidden = k >= from && k < from + community.len;
        if (hidden) {
            l.append(" **");
        } else {
            l.append_format(" %02x", d[k]);
        }
    }
    emit(s, 2, l);
}

void emit_plain_hex(Session* s, const char* what, size_t i, const uint8_t* d,
                    size_t n) {
    TextBuffer l = begin(s, what, i);
    l.append_format(" plaintext scopedPDU bytes (%zu):", n);
    if (n > 0) {
        l.append(" ");
        add_hex(&l, d, n);
    }
    emit(s, 2, l);
}

void describe_community(Session* s, const char* what, size_t i,
                        const uint8_t* d, size_t n, const char* outcome) {
    int32_t version = 0;
    BerReader community{};
    BerReader pdu{};
    TextBuffer l = begin(s, what, i);
    // Without a decoded community nothing tells which bytes to hide, so this returns before the
    // hex of level 2. outcome is "" or text that brings its own leading space.
    if (!community_at(d, n, &version, &community, &pdu)) {
        l.append_format(" %zu bytes that do not decode as SNMP%s", n, outcome);
        emit(s, 1, l);
        return;
    }
    l.append_format(" %s community (%zu bytes)", version_name(version),
                    community.len);
    add_pdu(&l, pdu);
    l.append(outcome);
    emit(s, 1, l);
    // The first line has been emitted by now, so its buffer is free for the second.
    if (s->debug_level >= 2) {
        emit_community_hex(s, what, i, d, n, community);
    }
}

// An SNMPv3 message: its header from d, its content from plaintext (the
// scopedPDU, whole) when there is one.
void describe_v3(Session* s, const char* what, size_t i, const uint8_t* d,
                 size_t n, const uint8_t* plaintext, size_t plaintext_len,
                 const char* outcome) {
    TextBuffer l = begin(s, what, i);
    V3Message m{};
    if (!decode_v3_message(d, n, &m)) {
        l.append_format(" %zu bytes that do not decode as SNMPv3%s", n,
                        outcome);
        emit(s, 1, l);
        return;
    }
    l.append_format(" SNMPv3 msgID %d user \"", m.msg_id);
    add_shown(&l, m.user, m.user_len);
    l.append_format("\" %s", level_name(m.flags));
    // A null plaintext means that the content could not be read here: the header is all that is
    // described, and no hex follows at level 2.
    if (plaintext == nullptr) {
        l.append_format(" not opened%s", outcome);
        emit(s, 1, l);
        return;
    }
    BerReader scoped = ber_reader(plaintext, plaintext_len);
    BerReader content{};
    BerReader engine{};
    BerReader context{};
    if (!ber_read_element(&scoped, 0x30, &content) ||
        !ber_read_octet_string(&content, &engine) ||
        !ber_read_octet_string(&content, &context)) {
        l.append_format(" malformed scopedPDU%s", outcome);
        emit(s, 1, l);
        return;
    }
    l.append(" context \"");
    add_shown(&l, context.data, context.len);
    l.append("\"");
    add_pdu(&l, content);
    l.append(outcome);
    emit(s, 1, l);
    if (s->debug_level >= 2) {
        // Counts from the start of the plaintext to the end of the scopedPDU's SEQUENCE, so that
        // bytes after it, such as cipher padding, are left out. This relies on the end of content
        // staying put while its fields are read.
        emit_plain_hex(
            s, what, i, plaintext,
            static_cast<size_t>(content.data + content.len - plaintext));
    }
}

}  // namespace

bool debug_open(Session* s) {
    // A second call on an open session keeps the state it has, and a session at level 0 allocates
    // nothing.
    if (s->debug_level <= 0 || s->debug != nullptr) {
        return true;
    }
    s->debug = static_cast<DebugState*>(std::malloc(sizeof(DebugState)));
    if (s->debug == nullptr) {
        // With the level at 0, code that tests it first will not go on to use the null state.
        s->debug_level = 0;
        return false;
    }
    s->debug->plaintext_len = 0;
    if (s->settings.version == SnmpVersion::v3) {
        // Lets the SNMPv3 encoder leave its plaintext where debug_sent looks for it. debug_close
        // must clear both pointers, as they point into the block it frees.
        s->usm.debug_plaintext = s->debug->plaintext;
        s->usm.debug_plaintext_len = &s->debug->plaintext_len;
    }
    return true;
}

void debug_close(Session* s) {
    if (s->debug == nullptr) {
        return;
    }
    // What was sent, in clear: no key, but still the caller's data.
    wipe(s->debug, sizeof *s->debug);
    std::free(s->debug);
    s->debug = nullptr;
    s->usm.debug_plaintext = nullptr;
    s->usm.debug_plaintext_len = nullptr;
}

void debug_sent(Session* s, size_t i, size_t len, const Problem& outcome) {
    char why[160] = "";
    if (!outcome.ok()) {
        // A system error is worded in preference to the reason. The temporary that holds its text
        // lives until the end of this statement, long enough for the format call to copy it into
        // why.
        TextBuffer(why).append_format(
            " (not sent: %s)", outcome.sys_errno != 0
                                   ? system_error_text(outcome.sys_errno).text
                                   : outcome.reason);
    }
    if (s->settings.version == SnmpVersion::v3) {
        DebugState* d = s->debug;
        describe_v3(s, "sent to", i, s->secrets.message, len,
                    d->plaintext_len > 0 ? d->plaintext : nullptr,
                    d->plaintext_len, why);
        // Besides clearing the content, this keeps a later message that leaves no plaintext from
        // being described with the content of this one.
        wipe(d->plaintext, d->plaintext_len);
        d->plaintext_len = 0;
        return;
    }
    describe_community(s, "sent to", i, s->secrets.message, len, why);
}

void debug_received(Session* s, size_t i, const uint8_t* d, size_t n,
                    bool opened) {
    if (s->settings.version != SnmpVersion::v3) {
        describe_community(s, "received from", i, d, n, "");
        return;
    }
    // Decrypted in place: msgData now holds the scopedPDU in clear.
    const uint8_t* plaintext = nullptr;
    size_t plaintext_len = 0;
    V3Message m{};
    // Decodes the datagram again to find where the scopedPDU lies in d. If it was not opened,
    // plaintext stays null and describe_v3 stops after the header.
    if (opened && decode_v3_message(d, n, &m)) {
        plaintext = m.scoped_pdu;
        plaintext_len = m.scoped_pdu_len;
    }
    describe_v3(s, "received from", i, d, n, plaintext, plaintext_len, "");
}

}  // namespace netmgt
