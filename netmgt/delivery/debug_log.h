// Debug lines: each message a session sends or receives, described on one
// line (level 1) and, at level 2, its bytes in hex on a second.  They show
// no community (only its length), passphrase or key: an SNMPv3 message is
// described from its plaintext scopedPDU, and the hex of a community
// message shows "**" for each byte of the community.  Off (level 0), the
// session pays one test of an integer per datagram.
#ifndef NETMGT_DELIVERY_DEBUG_LOG_H
#define NETMGT_DELIVERY_DEBUG_LOG_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/problem.h"
#include "delivery/session.h"
#include "wire/incoming_message.h"

namespace netmgt {

// The level a session runs at: the higher of the destination's debug
// setting and NETMGT_DEBUG ("1" or "2"; anything else counts as 0).
inline int32_t debug_level_for(int32_t configured) {
    // secure_getenv, as for the other variables: a program with raised
    // privileges takes none from its caller.
    const char* text = secure_getenv("NETMGT_DEBUG");
    int32_t from_environment = 0;
    if (text != nullptr && (text[0] == '1' || text[0] == '2') &&
        text[1] == '\0') {
        from_environment = text[0] - '0';
    }
    return configured > from_environment ? configured : from_environment;
}

// Makes what the session's lines need (for a level above 0); false when
// memory runs out.
bool debug_open(Session* s);
// Frees it (for a session that has it).
void debug_close(Session* s);

// The message of len bytes in the session's buffer, for receiver i, that
// left (outcome ok) or could not; called before the buffer is wiped.
void debug_sent(Session* s, size_t i, size_t len, const Problem& outcome);

// A datagram of n bytes that arrived from receiver i.  For SNMPv3, opened
// says that its scopedPDU was authenticated and decrypted in place (else
// only its header is described).
void debug_received(Session* s, size_t i, const uint8_t* d, size_t n,
                    bool opened);

}  // namespace netmgt

#endif
