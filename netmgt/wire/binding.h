// Variable bindings: SEQUENCE { name, value }, sized before they are written.
#ifndef NETMGT_BINDING_H
#define NETMGT_BINDING_H

#include <cstddef>
#include <cstdint>

#include "wire/ber.h"
#include "wire/object_id.h"

namespace netmgt {

// One value as it goes on the wire.
struct BindingValue {
    enum class Kind : uint8_t { integer, octets, object_id } kind;
    uint8_t tag;
    int64_t integer;    // integer
    const void* bytes;  // octets
    size_t length;      // octets
    OidParts oid;       // object_id
};

BindingValue integer_value(uint8_t tag, int64_t value);
BindingValue octets_value(uint8_t tag, const void* bytes, size_t n);
BindingValue object_id_value(const OidParts& oid);

size_t binding_value_size(const BindingValue& value);
void put_binding_value(BerWriter* w, const BindingValue& value);

size_t binding_size(const OidParts& name, const BindingValue& value);
void put_binding(BerWriter* w, const OidParts& name, const BindingValue& value);

}  // namespace netmgt

#endif
