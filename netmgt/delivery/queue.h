// The jobs of a session in the order they were queued: a pass begins what
// can begin (traps go at once, informs as their receivers' windows allow),
// tends the informs in flight, ends what ran out of time, and settles the
// jobs that are decided.  A settled posted job waits on the done list for
// session_process to call its callback.
#ifndef NETMGT_DELIVERY_QUEUE_H
#define NETMGT_DELIVERY_QUEUE_H

#include "base/deadline.h"
#include "base/text_buffer.h"
#include "delivery/session.h"

namespace netmgt {

// Puts the job at the end of the queue, every receiver still to begin.
void queue_append(Session* s, Job* job);

void queue_pass(Session* s);

// When the queue next needs a pass: a copy due or a job's time up.
Deadline queue_next_wake(const Session* s);

// Counts the job as acknowledged or failed, once it is decided.
void queue_count_outcome(Session* s, const Job& job);

// The job's outcome for its caller: the error record and the one line
// naming each receiver that failed (and, with acknowledge all, those that
// acknowledged), written into text (cap bytes).
NetmgtError job_outcome(const Session* s, const Job& job, TextBuffer* text);

// Ends every queued job as closed before delivery.
void queue_close(Session* s);

}  // namespace netmgt

#endif
