// The library's C interface: call order, the error record and its text.
// The work is done below it: the configuration file, destinations and
// their look-up, the notification, its messages and their delivery.
#include "netmgt.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "config_file.h"
#include "deadline.h"
#include "delivery.h"
#include "destination.h"
#include "message.h"
#include "netmgt_config.h"
#include "notification.h"
#include "resolve.h"
#include "shown_text.h"
#include "usm_session.h"

namespace {

using namespace netmgt;

constexpr uint32_t kBuiltEnterprise[] = {NETMGT_ENTERPRISE_ARCS};
constexpr int64_t kDefaultStartTimeoutMs = 30000;

enum class Phase { idle, started, sent };

Phase phase = Phase::idle;
Config config;
DeliveryPlan plan;
Notification notification;
UsmSession usm;
char error_text[2048] = "no error";

__attribute__((format(printf, 4, 5))) int32_t fail(int32_t code,
                                                   int32_t attribute,
                                                   int sys_errno,
                                                   const char* format, ...) {
    netmgt_error = NetmgtError{code, attribute, sys_errno};
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(error_text, sizeof error_text, format, args);
    va_end(args);
    if (n >= static_cast<int>(sizeof error_text)) {
        std::memcpy(error_text + sizeof error_text - 4, "...", 4);
    }
    return 0;
}

int32_t succeed() {
    netmgt_error = NetmgtError{};
    std::strcpy(error_text, "no error");
    return 1;
}

// The URI's community, else the destination's, else NETMGT_COMMUNITY,
// else "public".
bool take_community(const DestinationParts& parts,
                    const DestinationSettings& settings, Receiver* r) {
    if (parts.has_community) {
        std::memcpy(r->community, parts.community, parts.community_len);
        r->community_len = parts.community_len;
        return true;
    }
    if (settings.has_community) {
        std::memcpy(r->community, settings.community, settings.community_len);
        r->community_len = settings.community_len;
        return true;
    }
    const char* setting = secure_getenv("NETMGT_COMMUNITY");
    const char* text =
        setting != nullptr && setting[0] != '\0' ? setting : "public";
    const size_t n = std::strlen(text);
    if (n > sizeof r->community) {
        return false;
    }
    std::memcpy(r->community, text, n);
    r->community_len = n;
    return true;
}

ObjectId enterprise_for(const DestinationSettings& settings) {
    if (settings.has_enterprise) {
        return settings.enterprise;
    }
    if (config.has_enterprise) {
        return config.enterprise;
    }
    ObjectId e;
    e.count = 0;
    oid_append(&e, kBuiltEnterprise, std::size(kBuiltEnterprise));
    return e;
}

MessageBound bound_for(const Receiver& r) {
    MessageBound b{};
    b.version = plan.version == SnmpVersion::v1    ? 0
                : plan.version == SnmpVersion::v2c ? 1
                                                   : 3;
    b.community_len = r.community_len;
    if (plan.version == SnmpVersion::v3) {
        const bool for_traps = plan.notify == Notify::trap;
        b.engine_id_len = usm_engine_id_bound(usm, for_traps);
        b.user_len = usm.user_len;
        b.context_name_len = usm.context_len;
        b.auth_params_len = usm_auth_params_len(usm);
        b.encrypted = usm.priv;
    }
    return b;
}

// Parses each destination text of the plan and resolves them together.
int32_t prepare_receivers(const char* const* texts, size_t count,
                          const DestinationSettings& settings,
                          int64_t timeout_ms) {
    static DestinationParts parts[kMaxAddresses];
    plan.count = count;
    for (size_t i = 0; i < count; i++) {
        Receiver& r = plan.receivers[i];
        describe_destination(texts[i], r.shown, sizeof r.shown);
        const Problem p = parse_destination(texts[i], &parts[i]);
        if (!p.ok()) {
            return fail(p.code, 0, 0, "bad destination \"%s\": %s", r.shown,
                        p.reason);
        }
        if (!take_community(parts[i], settings, &r)) {
            return fail(NETMGT_ERR_ARGUMENT, 0, 0,
                        "NETMGT_COMMUNITY is longer than 255 bytes");
        }
    }
    static Address addresses[kMaxAddresses];
    size_t failed = 0;
    const Problem p = resolve_destinations(parts, count, timeout_ms, addresses,
                                           &failed);
    if (p.code == NETMGT_ERR_RESOLVE && p.sys_errno == ETIMEDOUT) {
        char within[32];
        format_seconds(timeout_ms, within, sizeof within);
        return fail(p.code, 0, 0,
                    "destination host \"%s\" did not resolve within %s",
                    shown(parts[failed].host).text, within);
    }
    if (p.code == NETMGT_ERR_RESOLVE) {
        return fail(p.code, 0, 0, "destination host \"%s\" does not resolve: %s",
                    shown(parts[failed].host).text, p.reason);
    }
    if (!p.ok()) {
        return fail(p.code, 0, 0, "bad destination \"%s\": %s",
                    plan.receivers[failed].shown, p.reason);
    }
    for (size_t i = 0; i < count; i++) {
        plan.receivers[i].address = addresses[i];
    }
    return 1;
}

int32_t start_with(const char* origin, int32_t agent, const char* group,
                   const char* destination, int32_t priority,
                   const timeval& timeout, DestinationSettings& settings) {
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
    const Problem loaded = load_config(destination, &config);
    if (!loaded.ok()) {
        return fail(loaded.code, 0, 0, "%s", loaded.reason);
    }
    const char* texts[kMaxAddresses];
    size_t count = 1;
    if (config.found) {
        settings = config.named.settings;
        count = config.named.address_count;
        for (size_t i = 0; i < count; i++) {
            texts[i] = config.named.addresses[i];
        }
    } else {
        if (config.has_star) {
            settings = config.star.settings;
        }
        texts[0] = destination;
    }
    plan.version = settings.version;
    plan.notify = settings.notify;
    plan.timeout_ms = settings.timeout_ms;
    plan.retries = settings.retries;
    plan.acknowledge_any = settings.acknowledge_any;
    int64_t look_up_ms = timeout_milliseconds(timeout);
    if (look_up_ms <= 0) {
        look_up_ms = kDefaultStartTimeoutMs;
    }
    if (!prepare_receivers(texts, count, settings, look_up_ms)) {
        return 0;
    }
    const ObjectId enterprise = enterprise_for(settings);
    if (plan.version == SnmpVersion::v3) {
        plan.usm = &usm;
        const Problem prepared = usm_prepare(
            settings.usm, plan.notify == Notify::trap, enterprise, &usm);
        if (!prepared.ok()) {
            return fail(prepared.code, 0, 0, "SNMPv3 for \"%s\": %s",
                        plan.receivers[0].shown, prepared.reason);
        }
    }
    Problem started =
        notification_start(&notification, enterprise, origin, agent, group,
                           priority);
    size_t limit = kMaxMessageSize;
    for (size_t i = 0; i < plan.count && started.ok(); i++) {
        const size_t most =
            largest_bindings_len(bound_for(plan.receivers[i]), notification);
        limit = most < limit ? most : limit;
    }
    if (started.ok()) {
        started = notification_limit(&notification, limit);
    }
    if (!started.ok()) {
        return fail(started.code, 0, 0, "%s", started.reason);
    }
    phase = Phase::started;
    return succeed();
}

// The configuration's secrets are wiped however the start ends: what the
// send needs has been copied out of it.
int32_t start_trap(const char* origin, int32_t agent, const char* group,
                   const char* destination, int32_t priority,
                   const timeval& timeout) {
    DestinationSettings settings = default_settings();
    const int32_t started = start_with(origin, agent, group, destination,
                                       priority, timeout, settings);
    explicit_bzero(&settings, sizeof settings);
    wipe_config_secrets(&config);
    return started;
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
