#include "wire/binding.h"

namespace netmgt {

BindingValue integer_value(uint8_t tag, int64_t value) {
    return BindingValue{BindingValue::Kind::integer, tag, value, nullptr, 0,
                        nullptr, 0};
}

BindingValue octets_value(uint8_t tag, const void* bytes, size_t n) {
    return BindingValue{BindingValue::Kind::octets, tag, 0, bytes, n, nullptr,
                        0};
}

BindingValue object_id_value(const uint32_t* arcs, size_t count) {
    return BindingValue{BindingValue::Kind::object_id, kTagObjectId, 0,
                        nullptr, 0, arcs, count};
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
    return ber_object_id_size(value.arcs, value.arc_count);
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
    ber_put_object_id(w, value.arcs, value.arc_count);
}

static size_t binding_content_size(const uint32_t* name, size_t count,
                                   const BindingValue& value) {
    return ber_object_id_size(name, count) + binding_value_size(value);
}

size_t binding_size(const uint32_t* name, size_t count,
                    const BindingValue& value) {
    return ber_element_size(binding_content_size(name, count, value));
}

void put_binding(BerWriter* w, const uint32_t* name, size_t count,
                 const BindingValue& value) {
    ber_put_header(w, kTagSequence, binding_content_size(name, count, value));
    ber_put_object_id(w, name, count);
    put_binding_value(w, value);
}

}  // namespace netmgt
