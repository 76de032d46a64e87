#include "transport/destination.h"

#include <cstring>

#include "netmgt.h"
#include "text/ascii.h"
#include "text/hex_text.h"
#include "text/shown_text.h"

namespace netmgt {

namespace {

Problem malformed(const char* reason) {
    return failure(NETMGT_ERR_DESTINATION, reason);
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A leading "word:" as URI schemes are written (RFC 3986): the text after
// the colon, else null.
const char* after_word_colon(const char* text) {
    if (!is_letter(*text)) {
        return nullptr;
    }
    const char* p = text + 1;
    while (is_letter(*p) || is_digit(*p) || *p == '+' || *p == '-' ||
           *p == '.') {
        p++;
    }
    return *p == ':' ? p + 1 : nullptr;
}

// Transport prefixes, as net-snmp's tools write them.
struct Prefix {
    const char* word;
    // False for a prefix that is recognised only so that it can be refused with a clear message
    // rather than taken for a host name.
    bool offered;
    AddressFamily family;
};

constexpr Prefix kPrefixes[] = {
    {"udp", true, AddressFamily::ipv4},
    {"udp6", true, AddressFamily::ipv6},
    {"udpv6", true, AddressFamily::ipv6},
    {"udpipv6", true, AddressFamily::ipv6},
    {"tcp", false, AddressFamily::any},
    {"tcp6", false, AddressFamily::any},
    {"tcpv6", false, AddressFamily::any},
    {"tcpipv6", false, AddressFamily::any},
    {"unix", false, AddressFamily::any},
    {"dtlsudp", false, AddressFamily::any},
    {"tlstcp", false, AddressFamily::any},
    {"ssh", false, AddressFamily::any},
    {"ipx", false, AddressFamily::any},
};

const Prefix* find_prefix(const char* text, const char* colon) {
    const size_t n = static_cast<size_t>(colon - text);
    for (const Prefix& p : kPrefixes) {
        // Equal lengths are required first, so "udp6" does not match "udp" and the comparison
        // stays inside both words.
        if (std::strlen(p.word) == n && equal_nocase(text, p.word, n)) {
            return &p;
        }
    }
    return nullptr;
}

Problem decode_community(const char* begin, const char* end,
                         DestinationParts* out) {
    size_t n = 0;
    for (const char* p = begin; p < end; p++) {
        int byte = static_cast<unsigned char>(*p);
        if (*p == '%') {
            // Both digits must lie before end, so an escape cut off by the '@' is refused; "%41"
            // gives 4 * 16 + 1 = 65.
            int high = p + 1 < end ? hex_digit(p[1]) : -1;
            int low = p + 2 < end ? hex_digit(p[2]) : -1;
            if (high < 0 || low < 0) {
                return malformed("bad %-escape in the community");
            }
            byte = high * 16 + low;
            p += 2;
        }
        // Counted after decoding: an escape takes three characters of text but one byte of the
        // limit.
        if (n == kMaxCommunity) {
            return malformed("community longer than 255 bytes");
        }
        out->community[n++] = static_cast<uint8_t>(byte);
    }
    if (n == 0) {
        return malformed("empty community");
    }
    out->has_community = true;
    out->community_len = n;
    return {};
}

Problem parse_port(const char* begin, const char* end, uint16_t* port) {
    // Five characters at most keep value at or below 99999, so it cannot overflow before the range
    // test.
    if (begin == end || end - begin > 5) {
        return malformed("bad port (a number from 1 to 65535)");
    }
    uint32_t value = 0;
    for (const char* p = begin; p < end; p++) {
        if (!is_digit(*p)) {
            return malformed("bad port (a number from 1 to 65535)");
        }
        value = value * 10 + static_cast<uint32_t>(*p - '0');
    }
    if (value == 0 || value > 65535) {
        return malformed("bad port (a number from 1 to 65535)");
    }
    *port = static_cast<uint16_t>(value);
    return {};
}

// Copies the host, turning a URI's "%25" (RFC 6874's zone separator) into
// the '%' that address parsers expect.
Problem copy_host(const char* begin, const char* end, bool in_uri,
                  DestinationParts* out) {
    size_t n = 0;
    for (const char* p = begin; p < end; p++) {
        // Tested before the write, so host keeps its last byte for the NUL.
        if (n == kMaxHostLength) {
            return malformed("host longer than 255 bytes");
        }
        out->host[n++] = *p;
        // The '%' is stored already and only "25" is skipped: "fe80::1%25eth0" becomes
        // "fe80::1%eth0".
        if (in_uri && out->bracketed && *p == '%' && end - p > 2 &&
            p[1] == '2' && p[2] == '5') {
            p += 2;
        }
    }
    out->host[n] = '\0';
    return {};
}

Problem parse_host_port(const char* begin, const char* end, bool in_uri,
                        DestinationParts* out) {
    const char* host_end = end;
    const char* port = nullptr;
    if (begin < end && *begin == '[') {
        const char* close = static_cast<const char*>(
            std::memchr(begin, ']', static_cast<size_t>(end - begin)));
        if (close == nullptr) {
            return malformed("'[' without ']'");
        }
        if (close + 1 != end && close[1] != ':') {
            return malformed("text after ']' that is not ':port'");
        }
        port = close + 1 != end ? close + 2 : nullptr;
        out->bracketed = true;
        begin++;
        host_end = close;
    } else {
        const char* colon = static_cast<const char*>(
            std::memchr(begin, ':', static_cast<size_t>(end - begin)));
        // One colon sets off a port, two or more mean a bare IPv6 literal that is all host:
        // "router:162" splits, "2001:db8::1" does not.
        bool more_colons =
            colon != nullptr &&
            std::memchr(colon + 1, ':', static_cast<size_t>(end - colon - 1)) !=
                nullptr;
        if (more_colons && in_uri) {
            return malformed("an IPv6 address in a URI must be in [ ]");
        }
        if (colon != nullptr && !more_colons) {
            host_end = colon;
            port = colon + 1;
        }
    }
    if (begin == host_end) {
        return malformed("no host");
    }
    Problem copied = copy_host(begin, host_end, in_uri, out);
    if (!copied.ok()) {
        return copied;
    }
    if (port != nullptr) {
        return parse_port(port, end, &out->port);
    }
    return {};
}

Problem parse_uri(const char* authority, DestinationParts* out) {
    const char* end = authority + std::strlen(authority);
    // The first '/' is taken, so a '/' inside a community has to be written as %2F.
    if (const char* slash = std::strchr(authority, '/')) {
        if (slash[1] != '\0') {
            return malformed("only a final '/' may follow the host in a URI");
        }
        end = slash;
    }
    // The last '@' ends the community, so "a@b@host" gives the community "a@b". A final '/' is
    // already outside the range.
    if (const char* at = static_cast<const char*>(
            memrchr(authority, '@', static_cast<size_t>(end - authority)))) {
        Problem community = decode_community(authority, at, out);
        if (!community.ok()) {
            return community;
        }
        authority = at + 1;
    }
    return parse_host_port(authority, end, true, out);
}

// Looks at the shape only: "10.1" counts too, and an empty host does not.
bool is_ipv4_literal_shape(const char* host) {
    for (const char* p = host; *p != '\0'; p++) {
        if (!is_digit(*p) && *p != '.') {
            return false;
        }
    }
    return host[0] != '\0';
}

Problem parse_prefixed(const Prefix& prefix, const char* rest,
                       DestinationParts* out) {
    if (!prefix.offered) {
        return malformed(
            "this transport is not offered: use udp:, udp6: or snmp://");
    }
    out->family = prefix.family;
    Problem parsed =
        parse_host_port(rest, rest + std::strlen(rest), false, out);
    if (!parsed.ok()) {
        return parsed;
    }
    // Without brackets, a colon still in host means there were two or more, since a single one was
    // cut off with the port.
    const bool v6_literal =
        out->bracketed || std::strchr(out->host, ':') != nullptr;
    if (prefix.family == AddressFamily::ipv4 && v6_literal) {
        return malformed("udp: is for IPv4; write udp6: for an IPv6 address");
    }
    if (prefix.family == AddressFamily::ipv6 &&
        is_ipv4_literal_shape(out->host)) {
        return malformed("udp6: is for IPv6; write udp: for an IPv4 address");
    }
    return {};
}

// Where a community could begin: after a leading scheme ("word:" and any
// slashes), else at the start.
const char* after_scheme(const char* text) {
    const char* rest = after_word_colon(text);
    return rest == nullptr ? text : rest + std::strspn(rest, "/");
}

}  // namespace

Problem parse_destination(const char* text, DestinationParts* out) {
    *out = DestinationParts{};
    out->port = kDefaultTrapPort;
    if (text == nullptr || text[0] == '\0') {
        return malformed("empty destination");
    }
    if (text[0] == '-') {
        return malformed(
            "a destination does not begin with '-' (options are not taken: "
            "the first argument is the destination)");
    }
    // Must come before the '@' test below, which would refuse a URI's community. A text shorter
    // than 7 bytes is fine, as its NUL is a difference.
    if (equal_nocase(text, "snmp://", 7)) {
        return parse_uri(text + 7, out);
    }
    if (std::strchr(text, '@') != nullptr) {
        return malformed("a community goes in the form snmp://community@host");
    }
    // "router:162" also looks like a word and a colon; as "router" is not in the table, it goes on
    // to the host and port rules.
    if (const char* rest = after_word_colon(text)) {
        if (const Prefix* prefix = find_prefix(text, rest - 1)) {
            return parse_prefixed(*prefix, rest, out);
        }
    }
    return parse_host_port(text, text + std::strlen(text), false, out);
}

bool destination_may_hold_community(const char* text) {
    return std::strchr(after_scheme(text), '@') != nullptr;
}

void describe_destination(const char* text, TextBuffer* out) {
    if (text == nullptr) {
        return;
    }
    // The common text, plain and without an '@', is shown as it is.
    size_t n = 0;
    // The NUL is below 0x20 and ends the loop too, so stopping on it means that no byte needed
    // escaping or hiding.
    while (text[n] >= 0x20 && text[n] < 0x7F && text[n] != '@') {
        n++;
    }
    if (text[n] == '\0') {
        out->append(text, n);
        return;
    }
    // Whatever the parser made of the text, all that stands between the
    // scheme and the last '@' may be a community: it is never shown.
    const char* end = text + std::strlen(text);
    const char* rest = after_scheme(text);
    const char* at = std::strrchr(rest, '@');
    if (at == nullptr) {
        append_shown(out, text, static_cast<size_t>(end - text));
        return;
    }
    if (append_shown(out, text, static_cast<size_t>(rest - text)) &&
        out->append("***")) {
        append_shown(out, at, static_cast<size_t>(end - at));
    }
}

}  // namespace netmgt
