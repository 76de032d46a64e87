// A session: one destination opened once (configuration read, receivers
// resolved, sockets connected, SNMPv3 keys derived) and then used for any
// number of notifications, sent and waited for, or posted and completed
// later from the caller's event loop.  Everything the library keeps lives
// here; a session is used by one thread at a time.
#ifndef NETMGT_DELIVERY_SESSION_H
#define NETMGT_DELIVERY_SESSION_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "base/problem.h"
#include "base/text_buffer.h"
#include "config/settings.h"
#include "delivery/job.h"
#include "delivery/receiver.h"
#include "delivery/session_error.h"
#include "delivery/session_queue.h"
#include "netmgt.h"
#include "usm/usm_user.h"
#include "wire/notification.h"

namespace netmgt {

struct ReceiverSpool;
struct Opening;
struct DebugState;

// What holds a secret or a message that may carry one: one mapping left
// out of core dumps, wiped after each use.  The mark of the opener, the
// communities and the message come first, so that a trap to one receiver
// touches one page of it.
struct SessionSecrets {
    void* base;  // the mapping, size bytes
    size_t size;
    // 1 in the process that opened the session; a child made by fork finds
    // the whole mapping zeroed.  Null where the kernel cannot do that.
    uint8_t* opener_mark;
    uint8_t* communities;  // kCommunitySlot bytes per receiver
    uint8_t* message;      // what is sent, kMaxMessageSize bytes
    UsmKeys* user_keys;
    UsmKey* peer_auth_keys;  // one per receiver
    UsmKey* peer_priv_keys;
    uint8_t* scoped;    // an SNMPv3 plaintext, kMaxMessageSize bytes
    uint8_t* datagram;  // what arrives, kMaxMessageSize + 1 bytes
};

inline constexpr size_t kCommunitySlot = 256;

// Maps the secrets of a session with count receivers; false when memory
// runs out.
bool secrets_open(size_t count, SessionSecrets* out);
void secrets_close(SessionSecrets* secrets);

// What the session has done since it opened, counted where delivery
// decides; what is in flight or queued is counted when asked.
struct SessionCounts {
    uint64_t sent;           // notifications whose first datagram left
    uint64_t acknowledged;   // informs acknowledged
    uint64_t failed;         // notifications that ended in failure
    uint64_t retransmitted;  // datagrams sent again
    uint64_t kept;           // informs kept in the spool, per receiver
};

// The receivers of the session's destination, in the order it names them.
struct SessionReceivers {
    Receiver* list;  // count of them
    size_t count;
    // The most binding bytes every receiver's message carries, for the
    // agent number it was last worked out for.
    bool has_limit;
    uint32_t limit_agent;
    size_t bindings_limit;

    Receiver& operator[](size_t i) { return list[i]; }
    const Receiver& operator[](size_t i) const { return list[i]; }
    // One bit per receiver, as a job's pending and acknowledged hold them.
    uint32_t all() const {
        return count >= 32 ? ~uint32_t{0} : (uint32_t{1} << count) - 1;
    }
};

// Where informs that receivers did not acknowledge are kept
// (delivery/spooling.h); unused unless the configuration names it.
struct SessionSpool {
    bool on;
    int dir_fd;
    int32_t limit;     // kept notifications per receiver
    char shown[600];   // the directory as messages show it
    bool lock_wanted;  // another holds a receiver's lock: ask again soon
    ReceiverSpool* receivers;  // one per receiver
};

// How the destination is notified, as the configuration says.
struct DeliverySettings {
    SnmpVersion version;
    Notify notify;
    int64_t copy_interval_ms;  // informs: between copies
    int32_t retries;           // informs: copies of a step after the first
    bool acknowledge_any;
};

}  // namespace netmgt

struct netmgt_session {
    bool open_failed;  // every send is refused with the open's error
    // Set by close: a callback it calls can no longer post or send, so that
    // every accepted post is called back exactly once.
    bool closing;
    // The process that opened the session.  A child after fork shares its
    // sockets, request-ids and spool locks, so it is refused every call.
    pid_t opener;
    // Sends one notification or two: clocks are read by system call.
    bool one_shot;
    netmgt::SessionError error;
    netmgt::DeliverySettings settings;
    netmgt::ObjectId enterprise;
    netmgt::EncodedOid enterprise_oid;  // the same, as names under it begin
    netmgt::UsmUser usm;                // SNMPv3
    netmgt::SessionReceivers receivers;
    netmgt::SessionSecrets secrets;
    netmgt::Notification* scratch;  // built notifications, from the first on
    uint32_t next_request_id;
    // The epoll set a caller polls: made when the session interface opens
    // the session (and its look-up did not fail there); -1 for the
    // one-trap calls and the tools, which never wait in a caller's loop.
    int event_fd;
    netmgt::SessionQueue queue;
    netmgt::SessionSpool spool;
    // The look-up netmgt_session_start left to the background, until it
    // ends (delivery/opening.h).
    netmgt::Opening* opening;
    // Debug lines: 0 none, 1 a description of each message, 2 its bytes
    // too; they go to log_fn, or to standard error when it is null.
    int32_t debug_level;
    netmgt::DebugState* debug;
    netmgt_log_fn log_fn;
    void* log_context;
    netmgt::SessionCounts counts;
};

namespace netmgt {

using Session = netmgt_session;

// Opens a session for the destination text; look-ups are bounded by
// look_up_ms.  Null only when memory runs out; otherwise the session's
// error says whether it is usable.
Session* session_open(const char* destination, int64_t look_up_ms);

// What a session is opened with besides its destination text.
struct OpenRequest {
    const char* destination;
    // Settings from the program (config/program_settings.h): both
    // NULL-terminated, or null.
    const char* const* keywords;
    const char* const* values;
    int64_t look_up_ms;
    // A problem in a block of the file the destination does not use is
    // passed over.
    bool tolerant;
    // The look-up goes on after the open returns (delivery/opening.h).
    bool background;
};

// Opens a session as session_open does, with what request says.
Session* session_open_with(const OpenRequest& request);

// Closes the session: completes what is still queued (its callbacks say it
// was closed before delivery), closes every descriptor, wipes every secret.
void session_close(Session* s);

// Wipes every community and key of the session, which can send no more
// (closing it also does this).
void session_wipe_secrets(Session* s);

// Whether the calling process is another than the session's opener (a
// child after fork); if so, the session's error says so.
bool session_refuse_other_process(Session* s);
// The same test without touching the session, for calls that only read it.
bool session_in_other_process(const Session* s);
// Frees a posted job, out of every list, and calls its callback with e and
// text.
void session_call_back(Session* s, Job* job, const NetmgtError& e,
                       const char* text);

// Sends a built notification and, for informs, waits for the receivers to
// acknowledge it, all within timeout_ms.
Problem session_deliver(Session* s, const Notification& n, int64_t timeout_ms,
                        TextBuffer* text);

// Queues a built notification; done is called once it is decided.
Problem session_post(Session* s, const Notification& n, int64_t timeout_ms,
                     netmgt_done_fn done, void* context);

// One pass without blocking: takes what arrived, sends copies that are
// due, completes what is decided and calls their callbacks; returns how
// many it called.
int32_t session_process(Session* s);

// Milliseconds until the session needs session_process; -1 when nothing
// is pending.
int32_t session_next_ms(const Session* s);

// Makes the descriptor a caller polls for reading, once; -1 when it
// cannot be made.
int session_fd(Session* s);

// The most binding bytes that every receiver's message can carry for n.
size_t session_bindings_limit(Session* s, const Notification& n);

// Starts n as the session sends it: the trap's own bindings under the
// session's enterprise, limited to what every receiver's message carries.
Problem session_start_notification(Session* s, Notification* n,
                                   const char* origin, int32_t agent,
                                   const char* group, int32_t priority,
                                   TextBuffer* text);

// Appends the attribute at position (1-based), wording a refusal; a
// Counter64 is refused for SNMPv1.
Problem session_add_attribute(Notification* n, const AttributeRecord& record,
                              int32_t position, SnmpVersion version,
                              TextBuffer* text);

// Delivers what the spool keeps for every receiver, as a send would before
// its own notification, within timeout_ms; fails naming each receiver that
// still has some waiting.
Problem session_flush(Session* s, int64_t timeout_ms, TextBuffer* text);

// A notification in the session's scratch space from the caller's
// description; the attribute position of a refusal goes to *attribute.
Problem session_build(Session* s, const NetmgtNotification& n, TextBuffer* text,
                      int32_t* attribute);

}  // namespace netmgt

#endif
