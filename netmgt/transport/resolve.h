// Addresses for parsed destinations.  Literals are converted at once;
// names are looked up together, and the whole look-up is bounded in time,
// since a resolver with silent name servers can block for a minute.
#ifndef NETMGT_RESOLVE_H
#define NETMGT_RESOLVE_H

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "base/problem.h"
#include "transport/destination.h"

namespace netmgt {

struct Address {
    sockaddr_storage addr;
    socklen_t len;
};

// Resolves parts[0..n) into out[0..n) within timeout_ms.  On failure,
// *failed is the index of the destination the problem is about; a name
// that did not resolve in time gives NETMGT_ERR_RESOLVE with sys_errno
// ETIMEDOUT.  A name with IPv4 and IPv6 addresses gives its IPv4 one,
// where trap receivers listen by default, unless a prefix chose IPv6.
Problem resolve_destinations(const DestinationParts* parts, size_t n,
                             int64_t timeout_ms, Address* out,
                             size_t* failed);

// "192.0.2.9:162" or "[2001:db8::7]:10162": an address as messages show it.
void show_address(const Address& a, char* out, size_t cap);

}  // namespace netmgt

#endif
