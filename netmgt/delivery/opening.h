// A session opened without blocking (netmgt_session_start): everything is
// ready but the receivers' addresses, whose look-up goes on in the
// background.  Until it ends, posted notifications wait in the queue; when
// it ends the receivers are connected and what waits begins, or, when it
// failed, what waits fails with its error and so does the session.
#ifndef NETMGT_DELIVERY_OPENING_H
#define NETMGT_DELIVERY_OPENING_H

#include <cstddef>
#include <cstdint>

#include "base/deadline.h"
#include "base/problem.h"
#include "base/text_buffer.h"
#include "delivery/session.h"
#include "text/shown_text.h"
#include "transport/resolve.h"

namespace netmgt {

// What a look-up's failure says besides the host: whether the destination
// text named no block of the file that was read (it may be a misspelt
// name), and that file as messages show it.
struct LookUpHint {
    bool not_in_file;
    Shown file;
};

struct Opening {
    BackgroundLookUp* look_up;
    Deadline deadline;
    int64_t look_up_ms;
    LookUpHint hint;
    DestinationParts* parts;  // hosts and ports; their communities wiped
    Address* addresses;
};

// The session's error for a look-up that failed for parts (look_up_ms
// being its bound); returns it as a problem.
Problem look_up_failure(Session* s, const LookUpHint& hint,
                        const DestinationParts& parts, const Problem& p,
                        int64_t look_up_ms);

// Opens the receivers' sockets at their addresses; one that does not open
// is tried again at each send, which then names the reason.
void connect_receivers(Session* s, const Address* addresses);

// Hands the look-up to the session, which owns opening from now on.
void opening_begin(Session* s, Opening* opening);

// Once the look-up has ended or its time is up: connects the receivers and
// begins what was posted, or fails the session with the look-up's error.
// Does nothing before.
void opening_advance(Session* s);

// Waits until the look-up ends or deadline passes, then as
// opening_advance.  False when the deadline passed first.
bool opening_wait(Session* s, Deadline deadline);

// A blocking send that ran out of time while the look-up went on: the
// problem, worded into text (cap bytes).
Problem opening_timed_out(const Session* s, TextBuffer* text);

// Has the session's descriptor (event_fd, an epoll set) wake the caller
// when the look-up ends.
void opening_watch(const Session* s, int event_fd);

// netmgt_session_next_ms while the look-up goes on or after it failed:
// until its time or a posted notification's is up, 0 when a callback is
// due, -1 when nothing is pending.
int32_t opening_next_ms(const Session* s);

// Ends the posted notifications that cannot go, calling their callbacks:
// those whose time ran out during the look-up, and after a failed look-up
// all of them, with its error.  Returns how many it called.
int32_t opening_end_waiting(Session* s);

// Lets go of a look-up still going on (the session is closing).
void opening_close(Session* s);

}  // namespace netmgt

#endif
