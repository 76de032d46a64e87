// The session calls of the C interface: arguments checked, the session's
// error record kept, the work done in delivery/session.h.
#include "base/deadline.h"
#include "delivery/caller_structs.h"
#include "delivery/session.h"
#include "netmgt.h"

namespace {

using namespace netmgt;

constexpr int64_t kDefaultOpenTimeoutMs = 30000;

// What the error calls give for a session that could not be allocated.
constexpr NetmgtError kNoSession{NETMGT_ERR_NO_MEMORY, 0, 0};

// Kept out of line, so that a call that succeeds pays nothing for it.
[[gnu::noinline]] int32_t refuse(Session* s, const Problem& p,
                                 int32_t attribute) {
    s->error.set(p, attribute);
    return 0;
}

// Builds n into the session's scratch notification.
bool build(Session* s, const NetmgtNotification* n) {
    if (n == nullptr) {
        refuse(s, failure(NETMGT_ERR_ARGUMENT, "no notification"), 0);
        return false;
    }
    // Another version's layout is read through a copy of what this one
    // knows.
    NetmgtNotification known;
    if (!caller_notification_known(*n)) {
        TextBuffer why = s->error.scratch();
        const Problem p = caller_notification(*n, &known, &why);
        if (!p.ok()) {
            refuse(s, p, 0);
            return false;
        }
        n = &known;
    }
    int32_t attribute = 0;
    TextBuffer why = s->error.scratch();
    const Problem p = session_build(s, *n, &why, &attribute);
    if (!p.ok()) {
        refuse(s, p, attribute);
        return false;
    }
    return true;
}

// A callback that close calls may not add work close would not finish.
bool refuse_closing(Session* s) {
    if (s->closing) {
        refuse(s,
               failure(NETMGT_ERR_CLOSED,
                       "the session is closing: it takes no more "
                       "notifications"),
               0);
    }
    return s->closing;
}

// Whether the call cannot go on: another process's session, one that
// failed to open (its error stays), or one that is closing.
bool refused(Session* s) {
    return s == nullptr || session_refuse_other_process(s) || s->open_failed ||
           refuse_closing(s);
}

// Sessions pass over a problem in a block of the file they do not use.
Session* open_session(const char* destination, const char* const* keywords,
                      const char* const* values, const timeval& timeout,
                      bool background) {
    int64_t look_up_ms = timeout_milliseconds(timeout);
    if (look_up_ms <= 0) {
        look_up_ms = kDefaultOpenTimeoutMs;
    }
    Session* s = session_open_with(OpenRequest{destination, keywords, values,
                                               look_up_ms, true, background});
    if (s != nullptr && !s->open_failed) {
        session_fd(s);
    }
    return s;
}

}  // namespace

extern "C" {

netmgt_session* netmgt_session_open(const char* destination,
                                    struct timeval timeout) {
    return netmgt_session_open_with(destination, nullptr, nullptr, timeout);
}

netmgt_session* netmgt_session_open_with(const char* destination,
                                         const char* const* keywords,
                                         const char* const* values,
                                         struct timeval timeout) {
    return open_session(destination, keywords, values, timeout, false);
}

netmgt_session* netmgt_session_start(const char* destination,
                                     const char* const* keywords,
                                     const char* const* values,
                                     struct timeval timeout) {
    return open_session(destination, keywords, values, timeout, true);
}

const NetmgtError* netmgt_session_error(const netmgt_session* s) {
    return s == nullptr ? &kNoSession : &s->error.record();
}

const char* netmgt_session_strerror(const netmgt_session* s) {
    return s == nullptr ? "out of memory" : s->error.text();
}

int32_t netmgt_session_send(netmgt_session* s, const NetmgtNotification* n,
                            struct timeval timeout) {
    if (refused(s) || !build(s, n)) {
        return 0;
    }
    TextBuffer why = s->error.scratch();
    const Problem p =
        session_deliver(s, *s->scratch, timeout_milliseconds(timeout), &why);
    if (!p.ok()) {
        return refuse(s, p, 0);
    }
    s->error.clear();
    return 1;
}

int32_t netmgt_session_post(netmgt_session* s, const NetmgtNotification* n,
                            struct timeval timeout, netmgt_done_fn done,
                            void* context) {
    if (refused(s)) {
        return 0;
    }
    if (done == nullptr) {
        return refuse(s, failure(NETMGT_ERR_ARGUMENT, "no callback"), 0);
    }
    if (!build(s, n)) {
        return 0;
    }
    const Problem p = session_post(
        s, *s->scratch, timeout_milliseconds(timeout), done, context);
    if (!p.ok()) {
        return refuse(s, p, 0);
    }
    s->error.clear();
    return 1;
}

int netmgt_session_fd(const netmgt_session* s) {
    return s == nullptr || session_in_other_process(s) ? -1 : s->event_fd;
}

int32_t netmgt_session_next_ms(const netmgt_session* s) {
    return s == nullptr || session_in_other_process(s) ? -1
                                                       : session_next_ms(s);
}

int32_t netmgt_session_process(netmgt_session* s) {
    if (s == nullptr || session_refuse_other_process(s)) {
        return 0;
    }
    return session_process(s);
}

void netmgt_session_close(netmgt_session* s) { session_close(s); }

}  // extern "C"
