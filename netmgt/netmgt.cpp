// One trap at a time, the library holding it: the calls of the original
// interface, over a session opened by each start.  The error record and its
// text are the process's, as that interface has them.
#include "netmgt.h"

#include <cstdlib>
#include <cstring>

#include "base/deadline.h"
#include "base/text_buffer.h"
#include "delivery/session.h"

namespace {

using namespace netmgt;

constexpr int64_t kDefaultStartTimeoutMs = 30000;

enum class Phase { idle, started, sent };

char error_text[kErrorTextSize] = "no error";

// The trap being built and where it goes.  A failed send leaves it
// started, so that it may be sent again or a new one started.  The
// notification is static rather than allocated and comes last: what a
// trap of a few attributes writes of it shares a page with the texts
// above, where a heap block this size would have the allocator write on a
// page of its own past it.
struct OneTrap {
    Phase phase;
    bool send_tried;
    Session* session;
    Notification notification;
};
OneTrap one;

int32_t fail(int32_t code, int32_t attribute, int sys_errno, const char* text) {
    netmgt_error = NetmgtError{code, attribute, sys_errno};
    if (text != error_text) {
        TextBuffer(error_text).append(text);
    }
    return 0;
}

int32_t succeed() {
    netmgt_error = NetmgtError{};
    std::memcpy(error_text, "no error", sizeof "no error");
    return 1;
}

// Closes the session, wiping its secrets.
void end_trap() {
    session_close(one.session);
    one.session = nullptr;
}

int32_t start_trap(const char* origin, int32_t agent, const char* group,
                   const char* destination, int32_t priority,
                   const timeval& timeout) {
    if (one.phase == Phase::started && !one.send_tried) {
        return fail(NETMGT_ERR_STARTED, 0, 0,
                    "a trap was already started and not yet sent");
    }
    end_trap();
    one.phase = Phase::idle;
    if (origin == nullptr || group == nullptr) {
        return fail(NETMGT_ERR_ARGUMENT, 0, 0, "no origin or no group text");
    }
    if (agent < 0) {
        TextBuffer(error_text)
            .append_format("agent number %d is negative", agent);
        return fail(NETMGT_ERR_ARGUMENT, 0, 0, error_text);
    }
    int64_t look_up_ms = timeout_milliseconds(timeout);
    if (look_up_ms <= 0) {
        look_up_ms = kDefaultStartTimeoutMs;
    }
    one.session = session_open(destination, look_up_ms);
    if (one.session == nullptr) {
        end_trap();
        return fail(NETMGT_ERR_NO_MEMORY, 0, 0, "out of memory");
    }
    one.session->one_shot = true;
    if (one.session->open_failed) {
        const NetmgtError e = one.session->error.record();
        fail(e.code, 0, e.sys_errno, one.session->error.text());
        end_trap();
        return 0;
    }
    TextBuffer why(error_text);
    const Problem p = session_start_notification(
        one.session, &one.notification, origin, agent, group, priority, &why);
    if (!p.ok()) {
        end_trap();
        return fail(p.code, 0, 0, p.reason);
    }
    one.phase = Phase::started;
    one.send_tried = false;
    return succeed();
}

int32_t not_started() {
    return fail(NETMGT_ERR_NOT_STARTED, 0, 0,
                one.phase == Phase::sent ? "the trap was already sent"
                                         : "no trap was started");
}

int32_t append_attribute(const AttributeRecord& record) {
    if (one.phase != Phase::started) {
        return not_started();
    }
    const int32_t position = one.notification.attributes + 1;
    TextBuffer why(error_text);
    const Problem p =
        session_add_attribute(&one.notification, record, position,
                              one.session->settings.version, &why);
    if (!p.ok()) {
        return fail(p.code, position, 0, p.reason);
    }
    return succeed();
}

int32_t send_trap(const timeval& timeout) {
    if (one.phase != Phase::started) {
        return not_started();
    }
    one.send_tried = true;
    TextBuffer why(error_text);
    const Problem p = session_deliver(one.session, one.notification,
                                      timeout_milliseconds(timeout), &why);
    if (!p.ok()) {
        return fail(p.code, 0, p.sys_errno, p.reason);
    }
    // Nothing more can be done with a sent trap: its secrets go now.  Its
    // socket and memory go with the next start (or the process): closing
    // them now would cost a plain trap more than it saves.
    session_wipe_secrets(one.session);
    one.phase = Phase::sent;
    return succeed();
}

}  // namespace

extern "C" {

NetmgtError netmgt_error;

int32_t netmgt_start_trap(const char* origin, int32_t agent, int32_t,
                          const char* group, const char* destination, int32_t,
                          int32_t, int32_t priority, struct timeval timeout) {
    return start_trap(origin, agent, group, destination, priority, timeout);
}

int32_t netmgt_build_report(AttributeRecord record, int32_t*) {
    return append_attribute(record);
}

int32_t netmgt_send_report(struct timeval timeout, int32_t, int32_t) {
    return send_trap(timeout);
}

const char* netmgt_sperror(void) { return error_text; }

}  // extern "C"
