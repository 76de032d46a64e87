// Notifications built for a session: the trap's own bindings under the
// session's enterprise, the caller's attributes, and the words for what is
// refused.  The one-trap calls and the session calls word them the same way.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "delivery/session.h"
#include "text/shown_text.h"
#include "wire/attribute_value.h"

namespace netmgt {

namespace {

Problem worded(int32_t code, TextBuffer* text, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

Problem worded(int32_t code, TextBuffer* text, const char* format, ...) {
    text->clear();
    va_list args;
    va_start(args, format);
    text->append_vformat(format, args);
    va_end(args);
    return failure(code, text->c_str());
}

}  // namespace

Problem session_start_notification(Session* s, Notification* n,
                                   const char* origin, int32_t agent,
                                   const char* group, int32_t priority,
                                   TextBuffer* text) {
    if (origin == nullptr || group == nullptr) {
        return worded(NETMGT_ERR_ARGUMENT, text, "no origin or no group text");
    }
    if (agent < 0) {
        return worded(NETMGT_ERR_ARGUMENT, text, "agent number %d is negative",
                      agent);
    }
    Problem p = notification_start(n, s->enterprise_oid, origin, agent, group,
                                   priority);
    if (p.ok()) {
        p = notification_limit(n, session_bindings_limit(s, *n));
    }
    return p;
}

namespace {

// SNMPv1 has no Counter64 (RFC 3584 section 3.2): such a notification
// cannot be turned into a Trap-PDU.
Problem refuse_counter64_for_v1(const char* kind, int32_t position,
                                const AttributeRecord& record,
                                TextBuffer* text) {
    return worded(NETMGT_ERR_TYPE, text,
                  "%s %d (\"%s\"): a Counter64 cannot go to an SNMPv1 "
                  "receiver",
                  kind, position, shown(record.name).text);
}

Problem refuse_unterminated(const char* kind, int32_t position,
                            TextBuffer* text) {
    return worded(NETMGT_ERR_NAME, text,
                  "%s %d: name is not NUL-terminated within %zu bytes", kind,
                  position, sizeof AttributeRecord{}.name);
}

// A record's refusal worded with its kind and position.
Problem worded_refusal(const Problem& p, const char* kind, int32_t position,
                       const AttributeRecord& record, TextBuffer* text) {
    if (p.code == NETMGT_ERR_TYPE) {
        return worded(p.code, text, "%s %d (\"%s\"): unknown type code %d",
                      kind, position, shown(record.name).text, record.type);
    }
    return worded(p.code, text, "%s %d (\"%s\"): %s", kind, position,
                  shown(record.name).text, p.reason);
}

// Appends binding k (0-based) of n, refused under its position.
Problem add_binding(Session* s, const NetmgtNotification& n, size_t k,
                    TextBuffer* text) {
    const AttributeRecord& record = n.bindings[k];
    const auto position = static_cast<int32_t>(k + 1);
    if (std::memchr(record.name, '\0', sizeof record.name) == nullptr) {
        return refuse_unterminated("binding", position, text);
    }
    if (record.type == NETMGT_COUNTER64 &&
        s->settings.version == SnmpVersion::v1) {
        return refuse_counter64_for_v1("binding", position, record, text);
    }
    const Problem p = notification_bind(s->scratch, record);
    if (!p.ok()) {
        return worded_refusal(p, "binding", position, record, text);
    }
    return {};
}

// Whether binding k names snmpTrapEnterprise.0, which gives a standard
// trap its SNMPv1 enterprise instead of going out as a binding.
bool is_trap_enterprise(const NetmgtNotification& n, size_t k) {
    ObjectId name;
    return std::memchr(n.bindings[k].name, '\0', sizeof n.bindings[k].name) !=
               nullptr &&
           oid_from_text(n.bindings[k].name, &name) == nullptr &&
           oid_equal(name, kSnmpTrapEnterprise0,
                     std::size(kSnmpTrapEnterprise0));
}

// For SNMPv1, the snmpTrapEnterprise.0 binding that gives a standard trap
// its enterprise: its index, or binding_count when there is none.
Problem find_v1_enterprise(Session* s, const NetmgtNotification& n,
                           const ObjectId& oid, ObjectId* enterprise,
                           size_t* index, TextBuffer* text) {
    *index = n.binding_count;
    if (s->settings.version != SnmpVersion::v1 || !is_standard_trap(oid)) {
        return {};
    }
    for (size_t k = 0; k < n.binding_count; k++) {
        if (!is_trap_enterprise(n, k)) {
            continue;
        }
        const AttributeRecord& record = n.bindings[k];
        Problem p =
            check_attribute_value(record.type, record.length, record.value);
        if (p.ok() && record.type != NETMGT_OBJECT_ID) {
            p = failure(NETMGT_ERR_TYPE,
                        "snmpTrapEnterprise.0 must be an object identifier");
        }
        if (!p.ok()) {
            return worded(p.code, text, "binding %zu (\"%s\"): %s", k + 1,
                          shown(record.name).text, p.reason);
        }
        enterprise->count = static_cast<size_t>(record.length) / 4;
        std::memcpy(enterprise->arcs, record.value,
                    static_cast<size_t>(record.length));
        *index = k;
        return {};
    }
    return {};
}

// Starts a notification named by n.notification_oid and appends the
// caller's bindings, then the given E.1 bindings and the address; a refused
// binding's index goes to *failed.
Problem start_named(Session* s, const NetmgtNotification& n, TextBuffer* text,
                    size_t* failed) {
    *failed = n.binding_count;
    Notification* out = s->scratch;
    ObjectId oid;
    if (const char* reason = oid_from_text(n.notification_oid, &oid)) {
        return worded(NETMGT_ERR_OBJECT_ID, text, "notification OID \"%s\": %s",
                      shown(n.notification_oid).text, reason);
    }
    ObjectId enterprise;
    size_t enterprise_index = 0;
    Problem p =
        find_v1_enterprise(s, n, oid, &enterprise, &enterprise_index, text);
    if (!p.ok()) {
        *failed = enterprise_index;
        return p;
    }
    const bool has_enterprise = enterprise_index < n.binding_count;
    if (!notification_id_make(oid, has_enterprise ? &enterprise : nullptr,
                              &out->id) &&
        s->settings.version == SnmpVersion::v1) {
        return worded(NETMGT_ERR_OBJECT_ID, text,
                      "notification OID \"%s\": too short for an SNMPv1 "
                      "enterprise (RFC 3584)",
                      shown(n.notification_oid).text);
    }
    notification_start_named(out, s->enterprise_oid, n.origin);
    p = notification_limit(out, session_bindings_limit(s, *out));
    for (size_t k = 0; p.ok() && k < n.binding_count; k++) {
        if (k == enterprise_index) {
            continue;
        }
        p = add_binding(s, n, k, text);
        if (!p.ok()) {
            *failed = k;
            return p;
        }
    }
    if (p.ok()) {
        p = notification_add_own(out, n.origin, n.group, n.priority);
    }
    return p;
}

// Starts n as named by its OID or with bindings after the trap's own; a
// binding's position in the error record follows the attributes'.
__attribute__((noinline)) Problem start_with_bindings(
    Session* s, const NetmgtNotification& n, TextBuffer* text,
    int32_t* attribute) {
    if (n.binding_count > 0 && n.bindings == nullptr) {
        return worded(NETMGT_ERR_ARGUMENT, text,
                      "no binding records for a count of %zu", n.binding_count);
    }
    const auto binding_position = [&n](size_t k) {
        return static_cast<int32_t>(n.attribute_count + k + 1);
    };
    if (n.notification_oid != nullptr) {
        size_t failed = 0;
        const Problem p = start_named(s, n, text, &failed);
        if (!p.ok() && failed < n.binding_count) {
            *attribute = binding_position(failed);
        }
        return p;
    }
    Problem p = session_start_notification(s, s->scratch, n.origin, n.agent,
                                           n.group, n.priority, text);
    // Without a notification OID the bindings follow the trap's own.
    for (size_t k = 0; p.ok() && k < n.binding_count; k++) {
        p = add_binding(s, n, k, text);
        if (!p.ok()) {
            *attribute = binding_position(k);
        }
    }
    return p;
}

}  // namespace

Problem session_add_attribute(Notification* n, const AttributeRecord& record,
                              int32_t position, SnmpVersion version,
                              TextBuffer* text) {
    if (std::memchr(record.name, '\0', sizeof record.name) == nullptr) {
        return refuse_unterminated("attribute", position, text);
    }
    if (record.type == NETMGT_COUNTER64 && version == SnmpVersion::v1) {
        return refuse_counter64_for_v1("attribute", position, record, text);
    }
    const Problem p = notification_add(n, record);
    if (!p.ok()) {
        return worded_refusal(p, "attribute", position, record, text);
    }
    return {};
}

Problem session_build(Session* s, const NetmgtNotification& n, TextBuffer* text,
                      int32_t* attribute) {
    *attribute = 0;
    if (s->scratch == nullptr) {
        s->scratch =
            static_cast<Notification*>(std::malloc(sizeof(Notification)));
        if (s->scratch == nullptr) {
            return failure(NETMGT_ERR_NO_MEMORY, "out of memory");
        }
    }
    if (n.attribute_count > 0 && n.attributes == nullptr) {
        return worded(NETMGT_ERR_ARGUMENT, text,
                      "no attribute records for a count of %zu",
                      n.attribute_count);
    }
    // The plain notification, without a name or bindings, is what a
    // sending loop makes: the rest is kept out of its way.
    Problem p =
        n.notification_oid != nullptr || n.binding_count > 0
            ? start_with_bindings(s, n, text, attribute)
            : session_start_notification(s, s->scratch, n.origin, n.agent,
                                         n.group, n.priority, text);
    for (size_t k = 0; p.ok() && k < n.attribute_count; k++) {
        const auto position = static_cast<int32_t>(k + 1);
        p = session_add_attribute(s->scratch, n.attributes[k], position,
                                  s->settings.version, text);
        if (!p.ok()) {
            *attribute = position;
        }
    }
    return p;
}

}  // namespace netmgt
