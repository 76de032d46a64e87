// Turning one attribute triple (name, type argument, value text) into the
// AttributeRecord that the library appends.
#ifndef SENDTRAP_ATTRIBUTE_H
#define SENDTRAP_ATTRIBUTE_H

#include <cstddef>
#include <cstdint>

#include "netmgt.h"

inline constexpr size_t kMaxOidComponents = 512;
inline constexpr size_t kMaxOctetComponents = 1024;
inline constexpr size_t kTokenSize = 64;  // a component of at most 63 bytes

// The fixed storage that records point into.  Each attribute overwrites the
// storage of its kind, so a record is good until the next triple is filled.
struct ValueStorage {
    uint32_t integer_slot1;               // A, C, T
    uint32_t integer_slot2;               // E, G, I, U
    float float_slot;                     // F
    uint32_t arcs[kMaxOidComponents];     // O
    uint8_t octets[kMaxOctetComponents];  // X
    char token[kTokenSize];               // one O or X component at a time
};

enum class FillStatus {
    ok,
    type_length,             // type argument not two characters long
    type_letter,             // its second character names no type
    name_too_long,           // more than 127 characters
    value_out_of_range,      // number beyond 32 bits, or beyond a float
    component_too_long,      // O or X component of more than 63 bytes
    component_out_of_range,  // O or X component beyond 32 bits
    too_many_components,     // more than 512 arcs or 1024 octets
};

// On failure, what the message names: the component number (from 1), the
// offending text and its length, and for too_many_components the limit.
struct FillResult {
    FillStatus status;
    size_t component;
    const char* text;
    size_t text_len;
};

FillResult fill_attribute(const char* name, const char* type_argument,
                          const char* value_text, ValueStorage* storage,
                          AttributeRecord* record);

// The O and X conversions: split the text at '.' or ':' and set type,
// length and value of the record.
FillResult convert_object_id(const char* text, ValueStorage* storage,
                             AttributeRecord* record);
FillResult convert_octet_string(const char* text, ValueStorage* storage,
                                AttributeRecord* record);

#endif
