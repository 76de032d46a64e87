/*
 * Splits a destination text into host, port and community, turns the host into a socket address,
 * and renders the text for messages with its community masked. Parsing works on begin/end ranges
 * within the caller's text and fills a DestinationParts, which resolve_destination then reads, so
 * parsing has to succeed first. Problems travel back as a code with a reason, and the first one
 * found ends the work. describe_destination stands apart: it takes the raw text and so also serves
 * texts that parsing refused.
 */
#include "destination.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "netmgt.h"

namespace netmgt {

static constexpr char kScheme[] = "snmp://";
// Leaves out the terminating NUL, so this is 7, the offset at which the authority begins.
static constexpr size_t kSchemeLength = sizeof kScheme - 1;

static bool has_scheme(const char* text) {
    return strncasecmp(text, kScheme, kSchemeLength) == 0;
}

// The '@' that ends a community, if there is one.
static const char* last_at(const char* begin, const char* end) {
    const char* at = nullptr;
    // Scanning on to the last one lets a community hold a raw '@': "a@b@host" splits into "a@b"
    // and "host".
    for (const char* p = begin; p < end; p++) {
        if (*p == '@') {
            at = p;
        }
    }
    return at;
}

static DestinationProblem malformed(const char* reason) {
    return {NETMGT_ERR_DESTINATION, reason};
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Writes the decoded bytes with a length and no NUL, since an escape such as %00 may yield any
// byte. has_community and community_len are set only once the whole range has decoded.
static DestinationProblem decode_community(const char* begin, const char* end,
                                           DestinationParts* out) {
    size_t n = 0;
    for (const char* p = begin; p < end; p++) {
        int byte = static_cast<unsigned char>(*p);
        if (*p == '%') {
            // The checks against end keep an escape from borrowing characters beyond the
            // community: in "%4@host" the second digit is missing, so it is refused.
            int high = p + 1 < end ? hex_digit(p[1]) : -1;
            int low = p + 2 < end ? hex_digit(p[2]) : -1;
            if (high < 0 || low < 0) {
                return malformed("bad %-escape in the community");
            }
            // "%41" gives 4 * 16 + 1 = 65, the byte 'A'.
            byte = high * 16 + low;
            p += 2;
        }
        // Tested before the store and on decoded bytes, so 255 escapes (765 characters) still fit
        // and a 256th byte is refused.
        if (n == kMaxCommunityLength) {
            return malformed("community longer than 255 bytes");
        }
        out->community[n++] = static_cast<uint8_t>(byte);
    }
    if (n == 0) {
        return malformed("empty community");
    }
    out->has_community = true;
    out->community_len = n;
    return {NETMGT_OK, nullptr};
}

static DestinationProblem parse_port(const char* begin, const char* end,
                                     uint16_t* port) {
    // Five digits at most keep value within 99999, so the sum below cannot overflow. The empty
    // range comes from a text like "host:".
    if (begin == end || end - begin > 5) {
        return malformed("bad port (a number from 1 to 65535)");
    }
    uint32_t value = 0;
    for (const char* p = begin; p < end; p++) {
        if (*p < '0' || *p > '9') {
            return malformed("bad port (a number from 1 to 65535)");
        }
        value = value * 10 + static_cast<uint32_t>(*p - '0');
    }
    if (value == 0 || value > 65535) {
        return malformed("bad port (a number from 1 to 65535)");
    }
    *port = static_cast<uint16_t>(value);
    return {NETMGT_OK, nullptr};
}

// Leaves out->port alone when the text names none, so the caller must have put the default there.
// The range may end at a '/' instead of a NUL, hence memchr with a length.
static DestinationProblem parse_host_port(const char* begin, const char* end,
                                          bool in_uri, DestinationParts* out) {
    const char* host_end = end;
    const char* port = nullptr;
    if (begin < end && *begin == '[') {
        const char* close =
            static_cast<const char*>(std::memchr(begin, ']', end - begin));
        if (close == nullptr) {
            return malformed("'[' without ']'");
        }
        if (close + 1 != end && close[1] != ':') {
            return malformed("text after ']' that is not ':port'");
        }
        // Skips "]:"; for "[::1]:1162" port points at "1162". With nothing after the bracket it
        // stays null.
        port = close + 1 != end ? close + 2 : nullptr;
        out->bracketed = true;
        begin++;
        host_end = close;
    } else {
        const char* colon =
            static_cast<const char*>(std::memchr(begin, ':', end - begin));
        bool more_colons =
            colon != nullptr &&
            std::memchr(colon + 1, ':', end - colon - 1) != nullptr;
        if (more_colons && in_uri) {
            return malformed("an IPv6 address in a URI must be in [ ]");
        }
        // Exactly one colon separates a port. Two or more mean a bare IPv6 literal, so "::1:1162"
        // is all host and keeps the default port.
        if (colon != nullptr && !more_colons) {
            host_end = colon;
            port = colon + 1;
        }
    }
    // Catches ":162" and "[]" as well as an empty range.
    if (begin == host_end) {
        return malformed("no host");
    }
    if (static_cast<size_t>(host_end - begin) > kMaxHostLength) {
        return malformed("host longer than 255 bytes");
    }
    std::memcpy(out->host, begin, host_end - begin);
    out->host[host_end - begin] = '\0';
    if (port != nullptr) {
        return parse_port(port, end, &out->port);
    }
    return {NETMGT_OK, nullptr};
}

DestinationProblem parse_destination(const char* text, DestinationParts* out) {
    *out = DestinationParts{};
    // Set before any parsing, because parse_host_port overwrites it only when a port is given.
    out->port = kDefaultTrapPort;
    if (text == nullptr || text[0] == '\0') {
        return malformed("empty destination");
    }
    if (!has_scheme(text)) {
        const char* end = text + std::strlen(text);
        if (last_at(text, end) != nullptr) {
            return malformed(
                "a community goes in the form "
                "snmp://community@host");
        }
        return parse_host_port(text, end, false, out);
    }
    const char* authority = text + kSchemeLength;
    const char* end = authority + std::strlen(authority);
    // The first '/' ends the authority, so a community containing one has to write it as %2F.
    if (const char* slash = std::strchr(authority, '/')) {
        if (slash[1] != '\0') {
            return malformed("only a final '/' may follow the host in a URI");
        }
        end = slash;
    }
    if (const char* at = last_at(authority, end)) {
        DestinationProblem problem = decode_community(authority, at, out);
        if (problem.code != NETMGT_OK) {
            return problem;
        }
        authority = at + 1;
    }
    return parse_host_port(authority, end, true, out);
}

// getaddrinfo for an IPv6 literal (which may carry a %scope) or for a
// name; of a name's addresses the first IPv4 one is taken, else the first.
static DestinationProblem look_up(const DestinationParts& parts,
                                  bool ipv6_literal, sockaddr_storage* addr,
                                  socklen_t* addr_len) {
    addrinfo hints{};
    hints.ai_family = ipv6_literal ? AF_INET6 : AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    // AI_NUMERICHOST makes a malformed literal fail at once instead of being looked up as a name.
    hints.ai_flags = ipv6_literal ? AI_NUMERICHOST : 0;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(parts.host, nullptr, &hints, &found);
    if (rc != 0) {
        return ipv6_literal
                   ? malformed("not a valid IPv6 address")
                   : DestinationProblem{NETMGT_ERR_RESOLVE, gai_strerror(rc)};
    }
    const addrinfo* chosen = found;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            chosen = a;
            break;
        }
    }
    // The copy must come before freeaddrinfo, which releases the address chosen points to.
    std::memcpy(addr, chosen->ai_addr, chosen->ai_addrlen);
    *addr_len = chosen->ai_addrlen;
    freeaddrinfo(found);
    return {NETMGT_OK, nullptr};
}

DestinationProblem resolve_destination(const DestinationParts& parts,
                                       sockaddr_storage* addr,
                                       socklen_t* addr_len) {
    *addr = sockaddr_storage{};
    DestinationProblem result{NETMGT_OK, nullptr};
    in_addr v4;
    // A dotted IPv4 address needs no look-up. In brackets it skips this branch and is refused as
    // an invalid IPv6 literal.
    if (!parts.bracketed && inet_pton(AF_INET, parts.host, &v4) == 1) {
        auto* sin = reinterpret_cast<sockaddr_in*>(addr);
        sin->sin_family = AF_INET;
        sin->sin_addr = v4;
        *addr_len = sizeof *sin;
    } else {
        bool ipv6_literal =
            parts.bracketed || std::strchr(parts.host, ':') != nullptr;
        result = look_up(parts, ipv6_literal, addr, addr_len);
    }
    if (result.code != NETMGT_OK) {
        return result;
    }
    // Both branches above leave the port unset; it goes in here in network byte order, at the
    // place the address family dictates.
    uint16_t port = htons(parts.port);
    if (addr->ss_family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(addr)->sin_port = port;
    } else {
        reinterpret_cast<sockaddr_in6*>(addr)->sin6_port = port;
    }
    return result;
}

// Marks a text that did not fit, so that no message shows a cut input as
// if it were whole.
static void mark_if_cut(int written, char* out, size_t cap) {
    // snprintf returns the length it wanted, so a value of cap or more means a cut. With cap 16
    // the dots take bytes 12 to 14 and the NUL byte 15.
    if (written >= 0 && static_cast<size_t>(written) >= cap && cap >= 4) {
        std::memcpy(out + cap - 4, "...", 4);
    }
}

void describe_destination(const char* text, char* out, size_t cap) {
    if (text == nullptr) {
        std::snprintf(out, cap, "%s", "");
        return;
    }
    // A community is shown as *** also where it was written without the
    // scheme, which is refused but must not be echoed either.
    const size_t scheme = has_scheme(text) ? kSchemeLength : 0;
    const char* authority = text + scheme;
    const char* at =
        last_at(authority, authority + std::strcspn(authority, "/"));
    int written = at == nullptr
                      ? std::snprintf(out, cap, "%s", text)
                      : std::snprintf(out, cap, "%.*s***%s",
                                      static_cast<int>(scheme), text, at);
    mark_if_cut(written, out, cap);
}

}  // namespace netmgt
