// One notification on its way to every receiver of a session: its bindings
// and what each receiver has made of it so far.  A posted notification owns
// a copy of its bindings; a blocking send lends its own.
#ifndef NETMGT_DELIVERY_JOB_H
#define NETMGT_DELIVERY_JOB_H

#include <cstddef>
#include <cstdint>

#include "base/deadline.h"
#include "netmgt.h"
#include "wire/message.h"
#include "wire/notification.h"

namespace netmgt {

inline constexpr size_t kFailureTextSize = 2048;

struct Job {
    // Its place in the session's queue or done list (delivery/job_list.h).
    Job* prev;
    Job* next;
    // The notification: what its messages need besides the session's own.
    uint32_t agent;
    // A notification named by its own OID (else null), and the copy a
    // posted or kept one owns.
    const NotificationId* id;
    NotificationId* owned_id;
    bool has_address;  // SNMPv1 agent-addr
    uint8_t address[4];
    uint32_t uptime;   // sysUpTime.0 when it was made, in every copy
    uint64_t made_ns;  // when it was made, by the system clock (dated)
    const uint8_t* bindings;
    size_t bindings_len;
    uint8_t* owned_bindings;  // posted: the copy, freed with the job
    bool is_trap;
    // A notification kept in the spool for one receiver (else -1), on its
    // way again, with the enterprise it was made under.
    int spool_receiver;
    char spool_name[48];
    ObjectId* kept_enterprise;
    // Delivers nothing itself: what waits in the spool goes first.
    bool is_flush;
    Deadline deadline;
    netmgt_done_fn done;  // posted only
    void* context;
    // Receivers as bits: not begun yet, in flight, and how they ended.
    uint32_t pending;
    uint32_t running;
    uint32_t acknowledged;
    uint32_t failed;
    // Of those failed, the receivers that answered with an error-status or
    // to which no message could be made: sending it again changes nothing.
    uint32_t refused;
    bool finished;
    bool left;    // a datagram of it has left: counted as sent
    bool closed;  // the session closed before the job was decided
    // The first failure's code and errno, and one line naming every
    // receiver that failed and why (allocated on the first failure).
    int32_t code;
    int sys_errno;
    char* failures;
    const char* hint;  // what to check, after the failures; fixed text
    char* kept;        // where what failed was kept, after the hint
};

// A job for n: on success the job lends n's bindings and name (copy false)
// or owns a copy of them (copy true); dated, it notes when it was made (for the
// spool).  False when memory runs out.
bool job_make(const Notification& n, uint32_t uptime, bool copy, bool dated,
              Job* job);

// Frees what the job owns (not the job itself).
void job_release(Job* job);

// Records that receiver i failed, saying why in one "; "-joined line.
__attribute__((format(printf, 5, 6))) void job_fail(Job* job, size_t i,
                                                    int32_t code, int sys_errno,
                                                    const char* format, ...);

// The PDU of the job's notification, under the enterprise it was kept with
// (encoded into kept, which must outlive the PDU) or else the session's.
PduFields job_pdu(const Job& job, const EncodedOid& session_enterprise,
                  uint8_t tag, int32_t request_id, EncodedOid* kept);

}  // namespace netmgt

#endif
