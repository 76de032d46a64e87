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
                             int64_t timeout_ms, Address* out, size_t* failed);

// A look-up going on in the background, for a caller that must not block.
struct BackgroundLookUp;

// Converts the literals among parts[0..n) into out at once and starts
// looking up the names: *look_up is null when none needs a look-up (out
// then complete, as resolve_destinations gives it).  Fails as
// resolve_destinations does for a literal that is not one.
Problem resolve_start(const DestinationParts* parts, size_t n, Address* out,
                      size_t* failed, BackgroundLookUp** look_up);

// A descriptor that becomes readable once every name has its answer.
int resolve_fd(const BackgroundLookUp* look_up);

// Whether every name has its answer.
bool resolve_ended(const BackgroundLookUp* look_up);

// The addresses into out, or the problem as resolve_destinations gives it
// (a name still being looked up: timed out); the look-up is let go.
Problem resolve_finish(BackgroundLookUp* look_up, const DestinationParts* parts,
                       size_t n, Address* out, size_t* failed);

// Lets go of a look-up whose answers are no longer wanted; what it holds
// is freed once the resolver is done with it.
void resolve_abandon(BackgroundLookUp* look_up);

// Adds "192.0.2.9:162" or "[2001:db8::7]:10162" to out: an address as
// messages show it.
void show_address(const Address& a, TextBuffer* out);

}  // namespace netmgt

#endif
