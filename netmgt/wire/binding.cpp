/*
 * Holds a variable binding's value in tagged form and encodes it in two steps, sizing and then
 * writing. BER puts a length ahead of its content, so put_binding needs the sizes of both name and
 * value before it writes its first byte. A size function and its writer choose by the same kinds
 * and must change together, or the enclosing lengths stop matching the bytes that follow.
 */
#include "wire/binding.h"

namespace netmgt {

BindingValue integer_value(uint8_t tag, int64_t value) {
    return BindingValue{
        BindingValue::Kind::integer, tag, value, nullptr, 0, {}};
}

// The value keeps only the pointer, so the bytes must stay in place until it has been written.
BindingValue octets_value(uint8_t tag, const void* bytes, size_t n) {
    return BindingValue{BindingValue::Kind::octets, tag, 0, bytes, n, {}};
}

BindingValue object_id_value(const OidParts& oid) {
    return BindingValue{
        BindingValue::Kind::object_id, kTagObjectId, 0, nullptr, 0, oid};
}

size_t binding_value_size(const BindingValue& value) {
    switch (value.kind) {
        case BindingValue::Kind::integer:
            return ber_integer_size(value.integer);
        case BindingValue::Kind::octets:
            return ber_element_size(value.length);
        case BindingValue::Kind::object_id:
            break;
    }
    return ber_element_size(ber_oid_content_size(value.oid));
}

void put_binding_value(BerWriter* w, const BindingValue& value) {
    switch (value.kind) {
        case BindingValue::Kind::integer:
            ber_put_integer(w, value.tag, value.integer);
            return;
        case BindingValue::Kind::octets:
            ber_put_octets(w, value.tag, value.bytes, value.length);
            return;
        case BindingValue::Kind::object_id:
            break;
    }
    ber_put_oid(w, value.oid, ber_oid_content_size(value.oid));
}

size_t binding_size(const OidParts& name, const BindingValue& value) {
    return ber_element_size(ber_element_size(ber_oid_content_size(name)) +
                            binding_value_size(value));
}

void put_binding(BerWriter* w, const OidParts& name,
                 const BindingValue& value) {
    // The name's size is worked out once: it is most of a binding's cost.
    const size_t name_size = ber_oid_content_size(name);
    // With a name of 8 content bytes and an integer of one content byte, the header announces 10 +
    // 3 = 13 bytes.
    ber_put_header(w, kTagSequence,
                   ber_element_size(name_size) + binding_value_size(value));
    ber_put_oid(w, name, name_size);
    put_binding_value(w, value);
}

}  // namespace netmgt
