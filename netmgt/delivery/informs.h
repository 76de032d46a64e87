// Informs in flight: each receiver of a job gets an exchange of its own
// (its request, its copies and, for SNMPv3, its steps), and at most
// kInformWindow of them are in flight to one receiver at once.
#ifndef NETMGT_DELIVERY_INFORMS_H
#define NETMGT_DELIVERY_INFORMS_H

#include <cstddef>

#include "base/deadline.h"
#include "delivery/session.h"

namespace netmgt {

// Begins the job's inform to receiver i and sends its first copy; false
// when the receiver's window is full (one while its SNMPv3 engine is still
// being learned, so that one exchange learns it for all).
bool informs_begin(Session* s, Job* job, size_t i);

// Sends the copies that are due and gives up on exchanges that ran out of
// copies or whose job ran out of time.
void informs_tend(Session* s);

// Takes up to budget datagrams that arrived from receiver i, stopping at
// the deadline.
void informs_take_arrivals(Session* s, size_t i, size_t budget,
                           Deadline deadline);

// The earlier of wake and the next copy due.
Deadline informs_next_wake(const Session* s, Deadline wake);

// Ends every exchange of the job (acknowledge any needs no more answers).
void informs_cancel(Session* s, Job* job);

}  // namespace netmgt

#endif
