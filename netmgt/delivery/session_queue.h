// A session's notifications on their way, in the order they were queued
// (posted ones, a blocking send's, and what the spool keeps going again),
// and the posted ones decided whose callbacks are still to be called.
// Zero bytes are an empty queue.
#ifndef NETMGT_DELIVERY_SESSION_QUEUE_H
#define NETMGT_DELIVERY_SESSION_QUEUE_H

#include <cstddef>
#include <cstdint>

#include "base/deadline.h"
#include "delivery/job_list.h"

namespace netmgt {

// Posted notifications not yet called back.
inline constexpr size_t kMaxPosted = 10000;

struct SessionQueue {
    JobList waiting;
    JobList done;
    size_t posted;  // accepted by a post, not yet called back

    // Whether nothing is on its way and no callback is due.
    bool idle() const { return waiting.empty() && done.empty(); }
    // Whether a post would pass kMaxPosted.
    bool full() const { return posted >= kMaxPosted; }

    // The earlier of wake and every waiting job's deadline.
    Deadline earliest(Deadline wake) const;
    // Whether a waiting job has yet to begin, or is in flight, at the
    // receivers in bits.
    bool wants(uint32_t bits) const;
    // The callers' jobs on their way (not what the spool keeps, nor a
    // flush): not yet sent, and sent at least once.
    void tally(uint64_t* queued, uint64_t* in_flight) const;
};

}  // namespace netmgt

#endif
