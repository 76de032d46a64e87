// One caller's attribute record as a variable binding: the checks of its
// type, length and name, the binding's name and the value SNMP carries.
#ifndef NETMGT_ATTRIBUTE_VALUE_H
#define NETMGT_ATTRIBUTE_VALUE_H

#include <cstddef>
#include <cstdint>

#include "base/problem.h"
#include "wire/attribute_view.h"
#include "wire/binding.h"
#include "wire/object_id.h"

namespace netmgt {

// Checks the type code, that length fits the type, and for object
// identifiers that SNMP can carry the arcs.
Problem check_attribute_value(int32_t type, int32_t length, const void* value);

// An attribute's binding name, as attribute_name_oid makes it.
struct AttributeName {
    ObjectId arcs;          // the whole identifier, or the arcs after E
    bool under_enterprise;  // E comes first
    // The content bytes after arcs: under E, when every arc after it is
    // below 128 (an ASCII name) and so its own encoding, all of them, in
    // own_bytes; otherwise none, every arc being in arcs.
    const uint8_t* tail;
    size_t tail_len;
    uint8_t own_bytes[kMaxArcs];
};

// The binding name of an attribute under an enterprise E of
// enterprise_arcs arcs: a dotted-decimal name is used as it stands (the
// whole identifier; sysUpTime.0 and snmpTrapOID.0 are the trap's own, and
// so is snmpTrapAddress.0 when the trap carries one), any other name becomes
// E.2.1.type.N.b1...bN, a column of the attribute table indexed by the name
// as an SNMP string.  out->tail points into name.
Problem attribute_name_oid(size_t enterprise_arcs, const char* name,
                           int32_t type, bool trap_has_address,
                           AttributeName* out);

// The name of a binding named by OID: dotted decimal that SNMP can carry,
// and none of the trap's own (as for attribute_name_oid).
Problem binding_name_oid(const char* name, bool trap_has_address,
                         ObjectId* out);

// Room for the value of an attribute that check_attribute_value accepted.
struct AttributeScratch {
    uint32_t arcs[kMaxArcs];
    uint8_t opaque[7];
    uint8_t counter64[9];
};

// The value of an accepted attribute; it may point into scratch.
BindingValue attribute_value(int32_t type, const void* value, size_t length,
                             AttributeScratch* scratch);

}  // namespace netmgt

#endif
