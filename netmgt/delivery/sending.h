// What every delivery needs of a receiver: its socket, opened again if it
// could not be before, and one message encoded for it and sent.
#ifndef NETMGT_DELIVERY_SENDING_H
#define NETMGT_DELIVERY_SENDING_H

#include <cstddef>
#include <cstdint>

#include "base/deadline.h"
#include "base/problem.h"
#include "delivery/session.h"

namespace netmgt {

// The next request-id of the session's sequence (never 0).
int32_t next_request_id(Session* s);

// Opens receiver i's socket if it is not open; on failure the problem's
// sys_errno says why.
Problem ensure_socket(Session* s, size_t i);

// Adds receiver i's open socket to event_fd when the session waits for
// answers (informs).  A socket of traps stays out of it: each datagram sent
// on a watched socket wakes the watcher's queue when its buffer is freed.
void watch_socket(const Session* s, int event_fd, size_t i);

// The size of a message in the session's buffer, and how many of its first
// bytes may hold a secret: a community and what comes before it.
struct MessageLength {
    size_t len;
    size_t secret_len;
};

// Encodes pdu for receiver i in the message buffer of the session: SNMPv1
// or SNMPv2c with its community, or an SNMPv3 trap.  A message that cannot
// be made leaves nothing of itself in the buffer.
Problem encode_for(Session* s, size_t i, PduFields pdu, MessageLength* out);

// Wipes what a failed encoding wrote of *m, which then holds nothing.
void wipe_unmade(Session* s, MessageLength* m);

// Sends the message in the buffer to receiver i, waiting for room until
// deadline, then wipes what of it may hold a secret.  A refusal left by an
// earlier datagram is not this one's: it is sent again once.
Problem send_message(Session* s, size_t i, MessageLength m, Deadline deadline);

// Sends a trap to every receiver and records each failure in job.
void send_traps(Session* s, Job* job, Deadline deadline);

// Counts the job as sent when its first datagram has left; what the spool
// delivers again, and a flush, were not this session's to send.
void count_left(Session* s, Job* job);

// The failure of a datagram that could not leave, worded for receiver i.
void fail_send(Session* s, Job* job, size_t i, const Problem& p);

}  // namespace netmgt

#endif
