// A session's spool: before a receiver gets a new inform, what was kept for
// it goes, oldest first, one at a time; if the first of those goes
// unanswered the receiver is stuck for now and the new inform is kept too,
// unsent, so that the order holds.  One it refuses for good (an
// error-status) is set aside and the rest go on.  What a receiver did not
// acknowledge is kept for it, written at the end of the call as one
// batch.  The receiver's lock is held from its first kept notification to
// the end of the last job that needed it.  A spool that cannot be used
// never holds an inform back: it is sent, and not kept.
#ifndef NETMGT_DELIVERY_SPOOLING_H
#define NETMGT_DELIVERY_SPOOLING_H

#include <cstddef>

#include "base/problem.h"
#include "config/settings.h"
#include "delivery/session.h"
#include "spool/spool_dir.h"

namespace netmgt {

// One receiver's place in the spool and the delivery of what waits there.
struct ReceiverSpool {
    SpoolQueue queue;
    char place[900];  // its directory, as messages show it
    // Why the spool cannot be used for the receiver, when it cannot;
    // lock_failed: only until its jobs are done, for its lock failed.
    char unusable[1024];
    bool lock_failed;
    bool held_elsewhere;  // another process holds its lock
    // How many wait, counted once and then kept up to date by this session
    // (what other processes keep meanwhile is counted at the next take).
    size_t waiting;
    bool counted;
    Job** keeping;  // jobs to keep for it at the end of the call
    size_t keeping_count;
    size_t keeping_room;
    char (*names)[kSpoolNameSize];  // what waited when delivery began
    size_t count;
    size_t next;
    bool listed;
    Job* delivering;   // the kept notification on its way
    char* stuck_line;  // why the receiver went unanswered, when it did
    const char* stuck_hint;
};

// Opens the spool for the session's receivers; destination is the text the
// session was opened with.  A directory refused as the configuration file
// would be refuses the open.
Problem spooling_open(Session* s, const DestinationSettings& settings,
                      const char* destination);
void spooling_close(Session* s);

enum class SpoolGate {
    open,      // nothing waits before the job at this receiver
    busy,      // a kept notification is on its way, or another holds the lock
    stuck,     // the first kept one went unanswered: keep, do not send
    unusable,  // the spool cannot be used: send without it, keep nothing
};

// Whether a job may begin at receiver i now; puts what waits first.
SpoolGate spooling_gate(Session* s, size_t i, Job* trigger);

// Fails receiver i of a job that cannot go, saying why the receiver is
// stuck.
void spooling_fail_stuck(Session* s, Job* job, size_t i);

// Fails receiver i of a flush job, whose spool cannot be used, saying why.
void spooling_fail_unusable(Session* s, Job* job, size_t i);

// A kept notification's job has ended: its file goes once acknowledged,
// else its receiver is stuck.
void spooling_kept_job_done(Session* s, Job* job);

// Marks the job to be kept for each receiver that did not acknowledge it
// (or set aside, for one that refused it for good); a receiver that failed
// it is stuck from now on, so that what comes after is kept behind it.
void spooling_keep(Session* s, Job* job);

// Writes what was marked to be kept, one batch per receiver, saying where
// (or why not) in each job's kept.
void spooling_write_kept(Session* s);

// Lets go of receivers that no queued job needs any more.
void spooling_release_idle(Session* s);

}  // namespace netmgt

#endif
