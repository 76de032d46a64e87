#include "wire/notification.h"

#include <cstring>
#include <iterator>

#include "text/ipv4_text.h"
#include "wire/attribute_value.h"
#include "wire/binding.h"

namespace netmgt {

namespace {

// The trap's own objects E.1.x.0, for x = 1 (origin), 2 (group), 3
// (priority): arcs below 128, so their bytes are their encoding.
constexpr uint8_t kOwnObjects[3][3] = {{1, 1, 0}, {1, 2, 0}, {1, 3, 0}};

OidParts under(const EncodedOid& enterprise, const uint8_t (&suffix)[3]) {
    return OidParts{enterprise.bytes, enterprise.len, nullptr, 0, suffix, 3};
}

Problem too_big() {
    return failure(kErrTooBig,
                   "the trap would pass 65507 bytes, the most one datagram "
                   "carries");
}

// Appends one binding if it fits the limit (the writer stops at it).
bool append_binding(Notification* n, const OidParts& name,
                    const BindingValue& value) {
    BerWriter w = ber_writer(n->bindings + n->bindings_len,
                             n->bindings_limit - n->bindings_len);
    put_binding(&w, name, value);
    if (w.overflow) {
        return false;
    }
    n->bindings_len += w.len;
    return true;
}

}  // namespace

void encode_enterprise(const ObjectId& enterprise, EncodedOid* out) {
    out->len = ber_encode_object_id(enterprise.arcs, enterprise.count,
                                    out->bytes, sizeof out->bytes);
    out->arcs = enterprise.count;
}

Problem notification_start(Notification* n, const EncodedOid& enterprise,
                           const char* origin, int32_t agent, const char* group,
                           int32_t priority) {
    n->enterprise = &enterprise;
    n->agent = static_cast<uint32_t>(agent);
    n->has_address = parse_ipv4(origin, n->address);
    n->attributes = 0;
    n->bindings_limit = sizeof n->bindings;
    n->bindings_len = 0;
    const OidParts address_name{nullptr, 0, kSnmpTrapAddress0,
                                std::size(kSnmpTrapAddress0)};
    const bool fits =
        append_binding(
            n, under(enterprise, kOwnObjects[0]),
            octets_value(kTagOctetString, origin, std::strlen(origin))) &&
        append_binding(
            n, under(enterprise, kOwnObjects[1]),
            octets_value(kTagOctetString, group, std::strlen(group))) &&
        append_binding(n, under(enterprise, kOwnObjects[2]),
                       integer_value(kTagInteger, priority)) &&
        (!n->has_address ||
         append_binding(n, address_name,
                        octets_value(kTagIpAddress, n->address, 4)));
    if (!fits) {
        return failure(kErrTooBig,
                       "origin and group texts are too long for one datagram "
                       "of 65507 bytes");
    }
    return {};
}

Problem notification_limit(Notification* n, size_t bindings_limit) {
    if (n->bindings_len > bindings_limit) {
        return failure(kErrTooBig,
                       "origin and group texts are too long for one datagram "
                       "of 65507 bytes");
    }
    n->bindings_limit = bindings_limit;
    return {};
}

Problem notification_add(Notification* n, const AttributeView& record) {
    Problem problem =
        check_attribute_value(record.type, record.length, record.value);
    if (!problem.ok()) {
        return problem;
    }
    AttributeName name;
    problem = attribute_name_oid(n->enterprise->arcs, record.name, record.type,
                                 n->has_address, &name);
    if (!problem.ok()) {
        return problem;
    }
    AttributeScratch scratch;
    const BindingValue value =
        attribute_value(record.type, record.value,
                        static_cast<size_t>(record.length), &scratch);
    const ObjectId& arcs = name.arcs;
    const OidParts parts =
        name.under_enterprise
            ? OidParts{n->enterprise->bytes, n->enterprise->len, arcs.arcs,
                       arcs.count,           name.tail,          name.tail_len}
            : OidParts{nullptr, 0, arcs.arcs, arcs.count};
    if (!append_binding(n, parts, value)) {
        return too_big();
    }
    n->attributes++;
    return {};
}

}  // namespace netmgt
