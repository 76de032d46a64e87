/*
 * Turns one destination text into a filled DeliveryPlan. plan_delivery runs plan_with, which loads
 * the configuration, picks the settings and receiver texts, has prepare_receivers parse and
 * resolve them, and for SNMPv3 prepares the one UsmSession. plan_delivery then wipes the settings
 * and the configuration's secrets on success and failure alike. Working data sits in static
 * storage, so calls to plan_delivery must not overlap. Once a plan exists, plan_bindings_limit
 * tells how large the bindings may be.
 */
#include "delivery/delivery_plan.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/deadline.h"
#include "config/config_file.h"
#include "text/shown_text.h"
#include "transport/destination.h"
#include "transport/resolve.h"
#include "wire/message.h"

namespace netmgt {

namespace {

// Filled by load_config in plan_with and wiped of its secrets by plan_delivery, so nothing may
// rely on those secrets after planning ends.
Config config;

// Clears error before formatting into it, so no argument may point into error, and cap must be at
// least 1.
__attribute__((format(printf, 4, 5))) Problem fail(int32_t code, char* error,
                                                   size_t cap,
                                                   const char* format, ...) {
    error[0] = '\0';
    va_list args;
    va_start(args, format);
    append_vformat(error, cap, format, args);
    va_end(args);
    return failure(code, error);
}

// The URI's community, else the destination's, else NETMGT_COMMUNITY,
// else "public".
bool take_community(const DestinationParts& parts,
                    const DestinationSettings& settings, Receiver* r) {
    // The flag decides, not the length: a community flagged as present wins even when it is empty.
    // The bytes are stored without a terminator, so community_len must travel with them.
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
    // secure_getenv: a program running with raised privileges takes no
    // community from its caller's environment.
    const char* setting = secure_getenv("NETMGT_COMMUNITY");
    // A variable that is set but empty counts as unset and gives "public".
    const char* text =
        setting != nullptr && setting[0] != '\0' ? setting : "public";
    const size_t n = std::strlen(text);
    // A text that fills the array exactly still passes, because no terminator is copied.
    if (n > sizeof r->community) {
        return false;
    }
    std::memcpy(r->community, text, n);
    r->community_len = n;
    return true;
}

// Parses each destination text and resolves them together.
Problem prepare_receivers(const char* const* texts, size_t count,
                          const DestinationSettings& settings,
                          int64_t look_up_ms, DeliveryPlan* plan, char* error,
                          size_t cap) {
    static DestinationParts parts[kMaxAddresses];
    plan->count = count;
    for (size_t i = 0; i < count; i++) {
        Receiver& r = plan->receivers[i];
        // Filled before parsing, so that the failure messages below can quote a text that does not
        // parse.
        describe_destination(texts[i], r.shown, sizeof r.shown);
        const Problem p = parse_destination(texts[i], &parts[i]);
        if (!p.ok()) {
            return fail(p.code, error, cap, "bad destination \"%s\": %s",
                        r.shown, p.reason);
        }
        if (!take_community(parts[i], settings, &r)) {
            return fail(NETMGT_ERR_ARGUMENT, error, cap,
                        "NETMGT_COMMUNITY is longer than 255 bytes");
        }
    }
    static Address addresses[kMaxAddresses];
    size_t failed = 0;
    // Look-ups start only after every text has parsed, so a malformed one is reported without any
    // look-up. On failure, failed is the index of the host or text to name.
    const Problem p =
        resolve_destinations(parts, count, look_up_ms, addresses, &failed);
    // Tested before the general resolve failure, which has the same code, so that a time-out is
    // reported with the limit that passed.
    if (p.code == NETMGT_ERR_RESOLVE && p.sys_errno == ETIMEDOUT) {
        char within[32];
        format_seconds(look_up_ms, within, sizeof within);
        return fail(p.code, error, cap,
                    "destination host \"%s\" did not resolve within %s",
                    shown(parts[failed].host).text, within);
    }
    if (p.code == NETMGT_ERR_RESOLVE) {
        return fail(p.code, error, cap,
                    "destination host \"%s\" does not resolve: %s",
                    shown(parts[failed].host).text, p.reason);
    }
    if (!p.ok()) {
        return fail(p.code, error, cap, "bad destination \"%s\": %s",
                    plan->receivers[failed].shown, p.reason);
    }
    for (size_t i = 0; i < count; i++) {
        plan->receivers[i].address = addresses[i];
    }
    return {};
}

Problem plan_with(const char* destination, int64_t look_up_ms,
                  DestinationSettings& settings, DeliveryPlan* plan,
                  UsmSession* usm, ObjectId* enterprise, char* error,
                  size_t cap) {
    const Problem loaded = load_config(destination, &config);
    if (!loaded.ok()) {
        return fail(loaded.code, error, cap, "%s", loaded.reason);
    }
    settings = chosen_settings(config);
    // Without a matching block the text itself is the one receiver. With one, the block's
    // addresses replace it: three addresses give count 3, and texts[0] is overwritten too.
    const char* texts[kMaxAddresses] = {destination};
    size_t count = 1;
    if (config.found) {
        count = config.named.address_count;
        for (size_t i = 0; i < count; i++) {
            texts[i] = config.named.addresses[i];
        }
    }
    plan->version = settings.version;
    plan->notify = settings.notify;
    plan->timeout_ms = settings.timeout_ms;
    plan->retries = settings.retries;
    plan->acknowledge_any = settings.acknowledge_any;
    // Stays null unless the version is 3, the only case in which usm is prepared.
    plan->usm = nullptr;
    Problem p =
        prepare_receivers(texts, count, settings, look_up_ms, plan, error, cap);
    if (!p.ok()) {
        return p;
    }
    *enterprise = chosen_enterprise(config, settings);
    if (plan->version == SnmpVersion::v3) {
        plan->usm = usm;
        // The enterprise identifier must be chosen before this call, which takes it as input.
        p = usm_prepare(settings.usm, plan->notify == Notify::trap, *enterprise,
                        usm);
        if (!p.ok()) {
            return fail(p.code, error, cap, "SNMPv3 for \"%s\": %s",
                        plan->receivers[0].shown, p.reason);
        }
    }
    return {};
}

// Collects the field lengths that limit one receiver's bindings. The SNMPv3 fields stay zero for
// other versions, and usm is read only for version 3.
MessageBound bound_for(const DeliveryPlan& plan, const UsmSession& usm,
                       const Receiver& r) {
    MessageBound b{};
    b.version = message_version(plan.version);
    b.community_len = r.community_len;
    if (plan.version == SnmpVersion::v3) {
        b.engine_id_len = usm_engine_id_bound(usm, plan.notify == Notify::trap);
        b.user_len = usm.user_len;
        b.context_name_len = usm.context_len;
        b.auth_params_len = usm_auth_params_len(usm);
        b.encrypted = usm.priv;
    }
    return b;
}

}  // namespace

Problem plan_delivery(const char* destination, int64_t look_up_ms,
                      DeliveryPlan* plan, UsmSession* usm, ObjectId* enterprise,
                      char* error, size_t cap) {
    // Owned here and passed by reference, so that each return of plan_with still leads to the wipe
    // below. explicit_bzero does that because a plain memset of an object about to go out of scope
    // may be optimized away.
    DestinationSettings settings = default_settings();
    const Problem p = plan_with(destination, look_up_ms, settings, plan, usm,
                                enterprise, error, cap);
    // What the send needs has been copied out of the settings by now.
    explicit_bzero(&settings, sizeof settings);
    wipe_config_secrets(&config);
    return p;
}

// Takes the smallest limit, since the same bindings must fit every receiver: limits of 1400 and
// 1380 bytes give 1380. Receivers can differ because their communities differ in length. With no
// receivers the result is kMaxMessageSize.
size_t plan_bindings_limit(const DeliveryPlan& plan, const UsmSession& usm,
                           const Notification& n) {
    size_t limit = kMaxMessageSize;
    for (size_t i = 0; i < plan.count; i++) {
        const size_t most =
            largest_bindings_len(bound_for(plan, usm, plan.receivers[i]), n);
        limit = most < limit ? most : limit;
    }
    return limit;
}

}  // namespace netmgt
