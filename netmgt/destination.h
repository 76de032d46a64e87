// Destination texts: "host", "host:port", IPv4 and IPv6 literals (bare or
// in brackets, "[addr]:port") and SNMP URIs
// "snmp://[community@]host[:port][/]".
#ifndef NETMGT_DESTINATION_H
#define NETMGT_DESTINATION_H

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace netmgt {

inline constexpr uint16_t kDefaultTrapPort = 162;
inline constexpr size_t kMaxHostLength = 255;
inline constexpr size_t kMaxCommunityLength = 255;

struct DestinationParts {
    char host[kMaxHostLength + 1];  // brackets removed
    bool bracketed;                 // came in [ ]: must be an IPv6 literal
    uint16_t port;
    bool has_community;
    uint8_t community[kMaxCommunityLength];  // %-escapes decoded
    size_t community_len;
};

// code is NETMGT_OK when there is no problem; reason says what is wrong.
struct DestinationProblem {
    int32_t code;
    const char* reason;
};

// Splits the text into its parts; does no look-up.
DestinationProblem parse_destination(const char* text, DestinationParts* out);

// Looks the host up; a name with both kinds of address gives its IPv4 one,
// where trap receivers listen by default.
DestinationProblem resolve_destination(const DestinationParts& parts,
                                       sockaddr_storage* addr,
                                       socklen_t* addr_len);

// The text as messages show it: a URI's community is replaced by "***".
void describe_destination(const char* text, char* out, size_t cap);

}  // namespace netmgt

#endif
