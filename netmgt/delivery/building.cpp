// Notifications built for a session: the trap's own bindings under the
// session's enterprise, the caller's attributes, and the words for what is
// refused.  The one-trap calls and the session calls word them the same way.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "delivery/session.h"
#include "text/shown_text.h"

namespace netmgt {

namespace {

Problem worded(int32_t code, char* text, size_t cap, const char* format,
               ...) __attribute__((format(printf, 4, 5)));

Problem worded(int32_t code, char* text, size_t cap, const char* format,
               ...) {
    text[0] = '\0';
    va_list args;
    va_start(args, format);
    append_vformat(text, cap, format, args);
    va_end(args);
    return failure(code, text);
}

}  // namespace

Problem session_start_notification(Session* s, Notification* n,
                                   const char* origin, int32_t agent,
                                   const char* group, int32_t priority,
                                   char* text, size_t cap) {
    if (origin == nullptr || group == nullptr) {
        return worded(NETMGT_ERR_ARGUMENT, text, cap,
                      "no origin or no group text");
    }
    if (agent < 0) {
        return worded(NETMGT_ERR_ARGUMENT, text, cap,
                      "agent number %d is negative", agent);
    }
    Problem p =
        notification_start(n, s->enterprise_oid, origin, agent, group, priority);
    if (p.ok()) {
        p = notification_limit(n, session_bindings_limit(s, *n));
    }
    return p;
}

Problem session_add_attribute(Notification* n, const AttributeRecord& record,
                              int32_t position, char* text, size_t cap) {
    if (std::memchr(record.name, '\0', sizeof record.name) == nullptr) {
        return worded(NETMGT_ERR_NAME, text, cap,
                      "attribute %d: name is not NUL-terminated within %zu "
                      "bytes",
                      position, sizeof record.name);
    }
    const Problem p = notification_add(n, record);
    if (p.code == NETMGT_ERR_TYPE) {
        return worded(p.code, text, cap,
                      "attribute %d (\"%s\"): unknown type code %d", position,
                      shown(record.name).text, record.type);
    }
    if (!p.ok()) {
        return worded(p.code, text, cap, "attribute %d (\"%s\"): %s",
                      position, shown(record.name).text, p.reason);
    }
    return {};
}

Problem session_build(Session* s, const NetmgtNotification& n,
                      char* text, size_t cap, int32_t* attribute) {
    *attribute = 0;
    if (s->scratch == nullptr) {
        s->scratch = static_cast<Notification*>(std::malloc(sizeof(Notification)));
        if (s->scratch == nullptr) {
            return failure(NETMGT_ERR_NO_MEMORY, "out of memory");
        }
    }
    if (n.attribute_count > 0 && n.attributes == nullptr) {
        return worded(NETMGT_ERR_ARGUMENT, text, cap,
                      "no attribute records for a count of %zu",
                      n.attribute_count);
    }
    Problem p = session_start_notification(s, s->scratch, n.origin, n.agent,
                                           n.group, n.priority, text, cap);
    for (size_t k = 0; p.ok() && k < n.attribute_count; k++) {
        const auto position = static_cast<int32_t>(k + 1);
        p = session_add_attribute(s->scratch, n.attributes[k], position,
                                  text, cap);
        if (!p.ok()) {
            *attribute = position;
        }
    }
    return p;
}

}  // namespace netmgt
