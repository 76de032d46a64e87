#include "delivery/queue.h"

#include <cerrno>
#include <cstdlib>

#include "base/text_buffer.h"
#include "delivery/informs.h"
#include "delivery/sending.h"
#include "delivery/spooling.h"

namespace netmgt {

namespace {

void finish(Session* s, Job* job) {
    queue_count_outcome(s, *job);
    informs_cancel(s, job);
    s->queue.waiting.remove(job);
    job->finished = true;
    if (job->spool_receiver >= 0) {
        spooling_kept_job_done(s, job);
        job_release(job);
        std::free(job);
        return;
    }
    if (s->spool.on && !job->is_trap && !job->is_flush) {
        spooling_keep(s, job);
    }
    if (job->done == nullptr) {
        return;  // a blocking send takes its own outcome
    }
    s->queue.done.push_back(job);
}

// Whether the job may go on at receiver i: what the spool keeps for it
// goes first.  A receiver that does not answer it fails the job there (to
// be kept in turn); a flush job needs nothing more once the spool is empty.
bool passes_spool(Session* s, Job* job, size_t i) {
    if (!s->spool.on || job->spool_receiver >= 0) {
        return true;
    }
    switch (spooling_gate(s, i, job)) {
        case SpoolGate::busy:
            return false;
        case SpoolGate::stuck:
            spooling_fail_stuck(s, job, i);
            return false;
        case SpoolGate::unusable:
            if (job->is_flush) {
                spooling_fail_unusable(s, job, i);
                return false;
            }
            return true;  // sent without it, and not kept
        case SpoolGate::open:
            break;
    }
    if (job->is_flush) {
        const uint32_t bit = uint32_t{1} << i;
        job->pending &= ~bit;
        job->acknowledged |= bit;
    }
    return true;
}

// Begins the receivers each job still waits for, in queue order: a
// receiver whose window is full takes no later job either, so that it sees
// the notifications in the order they were queued.
void begin_pending(Session* s) {
    uint32_t blocked = 0;
    // Once every receiver is blocked, no later inform can begin anywhere:
    // a long queue is not walked to its end on every pass.  Only informs
    // are ever blocked, and a trap session queues no informs but a flush.
    const uint32_t all = s->receivers.all();
    const bool informs_only = s->settings.notify == Notify::inform;
    s->spool.lock_wanted = false;
    for (Job* job = s->queue.waiting.head; job != nullptr; job = job->next) {
        if (informs_only && blocked == all) {
            break;
        }
        if (job->is_trap) {
            send_traps(s, job, Deadline{0});
            continue;
        }
        for (size_t i = 0; i < s->receivers.count; i++) {
            const uint32_t bit = uint32_t{1} << i;
            if ((job->pending & bit) == 0 || (blocked & bit) != 0) {
                continue;
            }
            if (!passes_spool(s, job, i)) {
                blocked |= (job->pending & bit);
                continue;
            }
            if ((job->pending & bit) != 0 && !informs_begin(s, job, i)) {
                blocked |= bit;
            }
        }
    }
}

// Receivers a job never began before its time was up.
void expire_pending(Session* s) {
    const int64_t now = monotonic_ms();  // one clock read for the whole queue
    for (Job* job = s->queue.waiting.head; job != nullptr; job = job->next) {
        if (job->pending == 0 || job->deadline.at_ms > now) {
            continue;
        }
        for (size_t i = 0; i < s->receivers.count; i++) {
            if ((job->pending & (uint32_t{1} << i)) == 0) {
                continue;
            }
            if (job->is_trap) {
                job_fail(job, i, NETMGT_ERR_TIMEOUT, ETIMEDOUT,
                         "could not send to %s in time", s->receivers[i].where);
            } else if (s->spool.on && s->spool.receivers[i].held_elsewhere) {
                job_fail(job, i, NETMGT_ERR_UNACKNOWLEDGED, 0,
                         "no acknowledgement from %s: the time-out passed "
                         "while another process delivered what waits for it",
                         s->receivers[i].where);
            } else {
                job_fail(job, i, NETMGT_ERR_UNACKNOWLEDGED, 0,
                         "no acknowledgement from %s: the time-out passed "
                         "while the inform waited behind earlier ones",
                         s->receivers[i].where);
            }
        }
    }
}

// Whether one acknowledgement decides the job.
bool decided_by_any(const Session* s, const Job& job) {
    return !job.is_trap && !job.is_flush && s->settings.acknowledge_any;
}

bool decided(const Session* s, const Job& job) {
    const bool any_informs = decided_by_any(s, job);
    return (any_informs && job.acknowledged != 0) ||
           (job.pending == 0 && job.running == 0);
}

void settle(Session* s) {
    Job* next = nullptr;
    for (Job* job = s->queue.waiting.head; job != nullptr; job = next) {
        next = job->next;
        if (decided(s, *job)) {
            finish(s, job);
        }
    }
}

}  // namespace

void queue_append(Session* s, Job* job) {
    job->pending = s->receivers.all();
    s->queue.waiting.push_back(job);
}

void queue_pass(Session* s) {
    informs_tend(s);
    // Settled first: a kept notification that ended lets the next begin.
    settle(s);
    begin_pending(s);
    expire_pending(s);
    settle(s);
    if (s->spool.on) {
        spooling_write_kept(s);
        spooling_release_idle(s);
    }
}

// How often a receiver's lock held by another process is asked for again.
constexpr int64_t kLockRetryMs = 20;

Deadline queue_next_wake(const Session* s) {
    Deadline wake =
        deadline_after(s->spool.lock_wanted ? kLockRetryMs : INT64_MAX);
    return informs_next_wake(s, s->queue.earliest(wake));
}

void queue_count_outcome(Session* s, const Job& job) {
    if (job.spool_receiver >= 0 || job.is_flush) {
        return;
    }
    const bool ok =
        !job.closed &&
        (job.failed == 0 || (decided_by_any(s, job) && job.acknowledged != 0));
    if (!ok) {
        s->counts.failed++;
    } else if (!job.is_trap) {
        s->counts.acknowledged++;
    }
}

NetmgtError job_outcome(const Session* s, const Job& job, TextBuffer* text) {
    const bool any = decided_by_any(s, job);
    const bool ok = job.failed == 0 || (any && job.acknowledged != 0);
    text->clear();
    if (job.closed) {
        text->append("closed before delivery");
        if (job.kept != nullptr) {
            text->append(job.kept);  // where it waits now
        }
        return NetmgtError{NETMGT_ERR_CLOSED, 0, 0};
    }
    if (ok) {
        text->append("no error");
        return NetmgtError{};
    }
    if (job.failures != nullptr) {
        text->append(job.failures);
    } else {
        text->append("out of memory");
    }
    if (job.hint != nullptr) {
        text->append(job.hint);
    }
    if (job.kept != nullptr) {
        text->append(job.kept);
    }
    // A caller that sends the inform again need not send it twice to these.
    if (!any && !job.is_trap && job.acknowledged != 0) {
        text->append("; acknowledged by ");
        const char* separator = "";
        for (size_t i = 0; i < s->receivers.count; i++) {
            if ((job.acknowledged & (uint32_t{1} << i)) != 0) {
                text->append(separator);
                text->append(s->receivers[i].where);
                separator = ", ";
            }
        }
    }
    const int32_t code = job.is_trap ? job.code : NETMGT_ERR_UNACKNOWLEDGED;
    return NetmgtError{code, 0, job.is_trap ? job.sys_errno : 0};
}

void queue_close(Session* s) {
    Job* next = nullptr;
    for (Job* job = s->queue.waiting.head; job != nullptr; job = next) {
        next = job->next;
        job->closed = true;
        finish(s, job);
    }
    if (s->spool.on) {
        spooling_write_kept(s);
    }
}

}  // namespace netmgt
