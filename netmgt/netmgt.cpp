// The library's C interface: call order, the error record and its text.
// The work is done below it: the plan of a delivery (delivery_plan.h), the
// notification (notification.h) and its delivery (delivery.h).
#include "netmgt.h"

#include <cstdarg>
#include <cstring>

#include "base/deadline.h"
#include "delivery/delivery.h"
#include "delivery/delivery_plan.h"
#include "text/shown_text.h"
#include "usm/usm_session.h"
#include "wire/notification.h"

namespace {

using namespace netmgt;

constexpr int64_t kDefaultStartTimeoutMs = 30000;

enum class Phase { idle, started, sent };

Phase phase = Phase::idle;
DeliveryPlan plan;
Notification notification;
UsmSession usm;
char error_text[2048] = "no error";

__attribute__((format(printf, 4, 5))) int32_t fail(int32_t code,
                                                   int32_t attribute,
                                                   int sys_errno,
                                                   const char* format, ...) {
    netmgt_error = NetmgtError{code, attribute, sys_errno};
    error_text[0] = '\0';
    va_list args;
    va_start(args, format);
    append_vformat(error_text, sizeof error_text, format, args);
    va_end(args);
    return 0;
}

int32_t succeed() {
    netmgt_error = NetmgtError{};
    std::strcpy(error_text, "no error");
    return 1;
}

int32_t start_trap(const char* origin, int32_t agent, const char* group,
                   const char* destination, int32_t priority,
                   const timeval& timeout) {
    if (phase != Phase::idle) {
        return fail(NETMGT_ERR_STARTED, 0, 0,
                    "a trap was already started in this process");
    }
    if (origin == nullptr || group == nullptr) {
        return fail(NETMGT_ERR_ARGUMENT, 0, 0, "no origin or no group text");
    }
    if (agent < 0) {
        return fail(NETMGT_ERR_ARGUMENT, 0, 0, "agent number %d is negative",
                    agent);
    }
    int64_t look_up_ms = timeout_milliseconds(timeout);
    if (look_up_ms <= 0) {
        look_up_ms = kDefaultStartTimeoutMs;
    }
    static char reason[1536];
    ObjectId enterprise;
    Problem p = plan_delivery(destination, look_up_ms, &plan, &usm, &enterprise,
                              reason, sizeof reason);
    if (p.ok()) {
        p = notification_start(&notification, enterprise, origin, agent, group,
                               priority);
    }
    if (p.ok()) {
        p = notification_limit(&notification,
                               plan_bindings_limit(plan, usm, notification));
    }
    if (!p.ok()) {
        usm_wipe(&usm);
        return fail(p.code, 0, 0, "%s", p.reason);
    }
    phase = Phase::started;
    return succeed();
}

int32_t not_started() {
    return fail(NETMGT_ERR_NOT_STARTED, 0, 0,
                phase == Phase::sent ? "the trap was already sent"
                                     : "no trap was started");
}

int32_t append_attribute(const AttributeRecord& record) {
    if (phase != Phase::started) {
        return not_started();
    }
    const int32_t position = notification.attributes + 1;
    if (std::memchr(record.name, '\0', sizeof record.name) == nullptr) {
        return fail(NETMGT_ERR_NAME, position, 0,
                    "attribute %d: name is not NUL-terminated within %zu bytes",
                    position, sizeof record.name);
    }
    const Problem p = notification_add(&notification, record);
    if (p.code == NETMGT_ERR_TYPE) {
        return fail(p.code, position, 0,
                    "attribute %d (\"%s\"): unknown type code %d", position,
                    shown(record.name).text, record.type);
    }
    if (!p.ok()) {
        return fail(p.code, position, 0, "attribute %d (\"%s\"): %s", position,
                    shown(record.name).text, p.reason);
    }
    return succeed();
}

int32_t send_trap(const timeval& timeout) {
    if (phase != Phase::started) {
        return not_started();
    }
    static char reason[1536];
    const Problem p = deliver(plan, notification, timeout_milliseconds(timeout),
                              reason, sizeof reason);
    usm_wipe(&usm);
    if (!p.ok()) {
        return fail(p.code, 0, p.sys_errno, "%s", p.reason);
    }
    phase = Phase::sent;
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
