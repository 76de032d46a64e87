// What a program can learn of the library and of a session: the library's
// version, the session's counts, and its debug lines where it wants them.
#include "delivery/caller_structs.h"
#include "delivery/session.h"
#include "netmgt.h"

namespace {

#define NETMGT_TEXT_OF(x) #x
#define NETMGT_VERSION_TEXT(a, b, c) \
    NETMGT_TEXT_OF(a) "." NETMGT_TEXT_OF(b) "." NETMGT_TEXT_OF(c)

constexpr const char kVersion[] = NETMGT_VERSION_TEXT(
    NETMGT_VERSION_MAJOR, NETMGT_VERSION_MINOR, NETMGT_VERSION_PATCH);

}  // namespace

extern "C" {

const char* netmgt_version(void) { return kVersion; }

void netmgt_session_set_log(netmgt_session* s, netmgt_log_fn fn,
                            void* context) {
    if (s == nullptr || netmgt::session_refuse_other_process(s)) {
        return;
    }
    s->log_fn = fn;
    s->log_context = fn == nullptr ? nullptr : context;
}

int32_t netmgt_session_stats(const netmgt_session* s, NetmgtStats* stats) {
    if (s == nullptr || stats == nullptr ||
        netmgt::session_in_other_process(s)) {
        return 0;
    }
    NetmgtStats ours = NETMGT_STATS_INIT;
    ours.sent = s->counts.sent;
    ours.acknowledged = s->counts.acknowledged;
    ours.failed = s->counts.failed;
    ours.retransmitted = s->counts.retransmitted;
    ours.kept = s->counts.kept;
    s->queue.tally(&ours.queued, &ours.in_flight);
    return netmgt::caller_stats_fill(ours, stats) ? 1 : 0;
}

}  // extern "C"
