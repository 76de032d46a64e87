// Destination texts, split into their parts without any look-up:
//   host, host:port, IPv4 and IPv6 literals (bare, "[addr]", "[addr]:port"),
//   SNMP URIs "snmp://[community@]host[:port][/]" (RFC 4088), and the
//   transport prefixes SNMP users type: "udp:" (IPv4 only) and "udp6:",
//   "udpv6:", "udpipv6:" (IPv6 only).
#ifndef NETMGT_DESTINATION_H
#define NETMGT_DESTINATION_H

#include <cstddef>
#include <cstdint>

#include "base/problem.h"
#include "base/text_buffer.h"
#include "wire/protocol.h"

namespace netmgt {

inline constexpr uint16_t kDefaultTrapPort = 162;
inline constexpr size_t kMaxHostLength = 255;

enum class AddressFamily : uint8_t { any, ipv4, ipv6 };

struct DestinationParts {
    char host[kMaxHostLength + 1];  // brackets removed, a URI's %25 decoded
    bool bracketed;                 // came in [ ]: must be an IPv6 literal
    AddressFamily family;           // what a transport prefix allows
    uint16_t port;
    bool has_community;
    uint8_t community[kMaxCommunity];  // %-escapes decoded
    size_t community_len;
};

// Splits the text into its parts; code NETMGT_ERR_DESTINATION when it is
// not a destination we can send to.
Problem parse_destination(const char* text, DestinationParts* out);

// Adds the text to out as messages show it: all that stands between a
// leading scheme ("word:" and any slashes) and the last '@' is shown as
// "***", control bytes as \xHH, and a text that does not fit ends in "...".
void describe_destination(const char* text, TextBuffer* out);

// Whether the text may hold a community: an '@' after a leading scheme,
// by the rule describe_destination hides it by.
bool destination_may_hold_community(const char* text);

}  // namespace netmgt

#endif
