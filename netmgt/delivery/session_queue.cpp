/*
 * Read-only walks over the waiting list; jobs on the done list are not looked at, so they count in
 * none of the answers.
 */
#include "delivery/session_queue.h"

namespace netmgt {

Deadline SessionQueue::earliest(Deadline wake) const {
    for (const Job* job = waiting.head; job != nullptr; job = job->next) {
        wake = earlier(wake, job->deadline);
    }
    return wake;
}

bool SessionQueue::wants(uint32_t bits) const {
    for (const Job* job = waiting.head; job != nullptr; job = job->next) {
        if (((job->pending | job->running) & bits) != 0) {
            return true;
        }
    }
    return false;
}

void SessionQueue::tally(uint64_t* queued, uint64_t* in_flight) const {
    for (const Job* job = waiting.head; job != nullptr; job = job->next) {
        // Jobs loaded from the spool carry their receiver's index, 0 or more.
        if (job->spool_receiver >= 0 || job->is_flush) {
            continue;
        }
        (job->left ? *in_flight : *queued)++;
    }
}

}  // namespace netmgt
