/*
 * Encodes a notification's bindings one after another into the fixed buffer inside Notification.
 * One of the two start functions must run first: it empties the buffer and opens the limit to its
 * full size, and later calls append behind bindings_len. A notification under E gets its own
 * bindings at the start, while one named by its OID gets them from notification_add_own. Appends
 * go through append_binding, which moves bindings_len only after a complete write, so a binding
 * that does not fit leaves no trace.
 */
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

// snmpTraps, under which the six standard traps are numbered 1 to 6.
constexpr uint32_t kSnmpTraps[] = {1, 3, 6, 1, 6, 3, 1, 1, 5};
constexpr size_t kSnmpTrapsArcs = std::size(kSnmpTraps);

// Names E.1.x.0 from bytes that are already encoded, so the enterprise is not encoded again for
// each binding. The result only points at enterprise and suffix, which must outlive it.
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
    // The writer gets just the room left. The subtraction cannot wrap because bindings_len never
    // passes bindings_limit: appends stop at the limit, and notification_limit refuses one below
    // the current length.
    BerWriter w = ber_writer(n->bindings + n->bindings_len,
                             n->bindings_limit - n->bindings_len);
    put_binding(&w, name, value);
    // Bytes of a binding that was cut short lie beyond bindings_len, where they do not count and
    // the next append overwrites them.
    if (w.overflow) {
        return false;
    }
    n->bindings_len += w.len;
    return true;
}

// Appends an accepted record's value under name if it fits the limit.
bool append_record(Notification* n, const OidParts& name,
                   const AttributeView& record) {
    // Declared outside the call so that it lives until append_binding has written out a value that
    // may be held in it.
    AttributeScratch scratch;
    return append_binding(
        n, name,
        attribute_value(record.type, record.value,
                        static_cast<size_t>(record.length), &scratch));
}

const OidParts kAddressName{nullptr, 0, kSnmpTrapAddress0,
                            std::size(kSnmpTrapAddress0)};

}  // namespace

// The count is compared first, so the nine prefix arcs and the tenth are known to be set when they
// are read. 1.3.6.1.6.3.1.1.5.3 passes, while a last arc of 0 or 7, or a further arc, does not.
bool is_standard_trap(const ObjectId& oid) {
    return oid.count == kSnmpTrapsArcs + 1 &&
           std::memcmp(oid.arcs, kSnmpTraps, sizeof kSnmpTraps) == 0 &&
           oid.arcs[kSnmpTrapsArcs] >= 1 && oid.arcs[kSnmpTrapsArcs] <= 6;
}

bool notification_id_make(const ObjectId& oid,
                          const ObjectId* enterprise_override,
                          NotificationId* id) {
    // Clearing the count makes the append a plain copy of the arcs in use. The oid passed in must
    // not be id->oid itself, whose count would be gone before it is read.
    id->oid.count = 0;
    oid_append(&id->oid, oid.arcs, oid.count);
    encode_enterprise(oid, &id->encoded);
    if (is_standard_trap(oid)) {
        // The standard traps count from 1 but generic-trap from 0, so linkDown, whose last arc is
        // 3, becomes 2.
        id->generic_trap = oid.arcs[kSnmpTrapsArcs] - 1;
        id->specific_trap = 0;
        ObjectId traps{};
        oid_append(&traps, kSnmpTraps, kSnmpTrapsArcs);
        encode_enterprise(
            enterprise_override != nullptr ? *enterprise_override : traps,
            &id->enterprise);
        return true;
    }
    // RFC 3584 section 3.2: the last arc is the specific-trap, and the
    // enterprise what comes before it, less a 0 that precedes it.
    const size_t count = oid.count;
    // 6 is enterpriseSpecific. Both 1.3.6.1.4.1.99999.0.7 and 1.3.6.1.4.1.99999.7 give enterprise
    // 1.3.6.1.4.1.99999 and specific-trap 7.
    id->generic_trap = 6;
    id->specific_trap = oid.arcs[count - 1];
    const size_t enterprise_arcs =
        count >= 2 && oid.arcs[count - 2] == 0 ? count - 2 : count - 1;
    id->enterprise.len = 0;
    id->enterprise.arcs = enterprise_arcs;
    // BER packs the first two arcs into one number, so a single arc has no encoding. 1.0.7 ends
    // here with one arc left. The other fields of id, encoded included, are already filled.
    if (enterprise_arcs < 2) {
        return false;
    }
    id->enterprise.len =
        ber_encode_object_id(oid.arcs, enterprise_arcs, id->enterprise.bytes,
                             sizeof id->enterprise.bytes);
    return true;
}

// The arc count is kept beside the bytes because notification_add passes it to attribute_name_oid,
// which gets no other measure of the enterprise.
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
    n->named = false;
    n->has_address = parse_ipv4(origin, n->address);
    n->attributes = 0;
    n->bindings_limit = sizeof n->bindings;
    n->bindings_len = 0;
    // The chain stops at the first binding that does not fit. Those before it stay in the buffer,
    // so after a failure the notification holds only part of its own bindings.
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
         append_binding(n, kAddressName,
                        octets_value(kTagIpAddress, n->address, 4)));
    if (!fits) {
        return failure(kErrTooBig,
                       "origin and group texts are too long for one datagram "
                       "of 65507 bytes");
    }
    return {};
}

void notification_start_named(Notification* n, const EncodedOid& enterprise,
                              const char* origin) {
    n->enterprise = &enterprise;
    n->agent = 0;
    n->named = true;
    // address is filled only when has_address is true, and the later steps test the flag before
    // reading it.
    n->has_address = origin != nullptr && parse_ipv4(origin, n->address);
    n->attributes = 0;
    n->bindings_limit = sizeof n->bindings;
    n->bindings_len = 0;
}

// Whether the address is sent was settled by the origin given to notification_start_named. A null
// origin here drops the E.1.1.0 binding but not snmpTrapAddress.0.
Problem notification_add_own(Notification* n, const char* origin,
                             const char* group, int32_t priority) {
    const bool fits =
        (origin == nullptr ||
         append_binding(
             n, under(*n->enterprise, kOwnObjects[0]),
             octets_value(kTagOctetString, origin, std::strlen(origin)))) &&
        (group == nullptr ||
         append_binding(
             n, under(*n->enterprise, kOwnObjects[1]),
             octets_value(kTagOctetString, group, std::strlen(group)))) &&
        (priority == 0 ||
         append_binding(n, under(*n->enterprise, kOwnObjects[2]),
                        integer_value(kTagInteger, priority))) &&
        (!n->has_address ||
         append_binding(n, kAddressName,
                        octets_value(kTagIpAddress, n->address, 4)));
    return fits ? Problem{} : too_big();
}

Problem notification_limit(Notification* n, size_t bindings_limit) {
    // A limit equal to the current length is accepted and leaves no room for more. On failure the
    // earlier limit stays in force.
    if (n->bindings_len > bindings_limit) {
        return failure(kErrTooBig,
                       "origin and group texts are too long for one datagram "
                       "of 65507 bytes");
    }
    n->bindings_limit = bindings_limit;
    return {};
}

Problem notification_add(Notification* n, const AttributeView& record) {
    // Checked before anything else, because append_record converts the length to size_t and passes
    // the value on without a check of its own.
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
    const ObjectId& arcs = name.arcs;
    // A name under the enterprise reuses its encoded bytes and adds only the arcs and tail that
    // follow. Any other name is given whole as arcs. Both forms point into name, which must stay
    // in scope until the append.
    const OidParts parts =
        name.under_enterprise
            ? OidParts{n->enterprise->bytes, n->enterprise->len, arcs.arcs,
                       arcs.count,           name.tail,          name.tail_len}
            : OidParts{nullptr, 0, arcs.arcs, arcs.count};
    if (!append_record(n, parts, record)) {
        return too_big();
    }
    n->attributes++;
    return {};
}

// Unlike notification_add, this takes the name as a complete OID, never relative to the
// enterprise, and leaves the attributes count alone.
Problem notification_bind(Notification* n, const AttributeView& record) {
    Problem problem =
        check_attribute_value(record.type, record.length, record.value);
    if (!problem.ok()) {
        return problem;
    }
    ObjectId name;
    problem = binding_name_oid(record.name, n->has_address, &name);
    if (!problem.ok()) {
        return problem;
    }
    if (!append_record(n, OidParts{nullptr, 0, name.arcs, name.count},
                       record)) {
        return too_big();
    }
    return {};
}

}  // namespace netmgt
