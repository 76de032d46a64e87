#include "wire/notification.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

#include "wire/attribute_value.h"
#include "text/ipv4_text.h"
#include "wire/binding.h"

namespace netmgt {

namespace {

// E.suffix, for the trap's own objects.
ObjectId under_enterprise(const ObjectId& enterprise,
                          std::initializer_list<uint32_t> suffix) {
    ObjectId oid = enterprise;
    oid_append(&oid, suffix.begin(), suffix.size());
    return oid;
}

Problem too_big() {
    return failure(NETMGT_ERR_TOO_BIG,
                   "the trap would pass 65507 bytes, the most one datagram "
                   "carries");
}

// Appends one binding if it fits the limit.
bool append_binding(Notification* n, const ObjectId& name,
                    const BindingValue& value) {
    const size_t size = binding_size(name.arcs, name.count, value);
    if (size > n->bindings_limit - n->bindings_len) {
        return false;
    }
    BerWriter w = ber_writer(n->bindings + n->bindings_len, size);
    put_binding(&w, name.arcs, name.count, value);
    n->bindings_len += w.len;
    return !w.overflow;
}

}  // namespace

Problem notification_start(Notification* n, const ObjectId& enterprise,
                           const char* origin, int32_t agent,
                           const char* group, int32_t priority) {
    n->enterprise = enterprise;
    n->agent = static_cast<uint32_t>(agent);
    n->trap_oid = under_enterprise(enterprise, {0, n->agent});
    n->has_address = parse_ipv4(origin, n->address);
    n->attributes = 0;
    n->bindings_limit = sizeof n->bindings;
    n->bindings_len = 0;
    ObjectId address_name;
    address_name.count = 0;
    oid_append(&address_name, kSnmpTrapAddress0, std::size(kSnmpTrapAddress0));
    const bool fits =
        append_binding(n, under_enterprise(enterprise, {1, 1, 0}),
                       octets_value(kTagOctetString, origin,
                                    std::strlen(origin))) &&
        append_binding(n, under_enterprise(enterprise, {1, 2, 0}),
                       octets_value(kTagOctetString, group,
                                    std::strlen(group))) &&
        append_binding(n, under_enterprise(enterprise, {1, 3, 0}),
                       integer_value(kTagInteger, priority)) &&
        (!n->has_address ||
         append_binding(n, address_name,
                        octets_value(kTagIpAddress, n->address, 4)));
    if (!fits) {
        return failure(NETMGT_ERR_TOO_BIG,
                       "origin and group texts are too long for one datagram "
                       "of 65507 bytes");
    }
    return {};
}

Problem notification_limit(Notification* n, size_t bindings_limit) {
    if (n->bindings_len > bindings_limit) {
        return failure(NETMGT_ERR_TOO_BIG,
                       "origin and group texts are too long for one datagram "
                       "of 65507 bytes");
    }
    n->bindings_limit = bindings_limit;
    return {};
}

Problem notification_add(Notification* n, const AttributeRecord& record) {
    Problem problem =
        check_attribute_value(record.type, record.length, record.value);
    if (!problem.ok()) {
        return problem;
    }
    ObjectId name;
    problem = attribute_name_oid(n->enterprise, record.name, record.type,
                                 n->has_address, &name);
    if (!problem.ok()) {
        return problem;
    }
    AttributeScratch scratch;
    const BindingValue value =
        attribute_value(record.type, record.value,
                        static_cast<size_t>(record.length), &scratch);
    if (!append_binding(n, name, value)) {
        return too_big();
    }
    n->attributes++;
    return {};
}

}  // namespace netmgt
