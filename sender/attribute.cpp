/*
 * Fills an AttributeRecord from three texts, with the type letter choosing the conversion. The
 * record keeps its own copy of the name, but its value points into the caller's ValueStorage or,
 * for S, at the value text itself, so these must outlive its use. A failure returns the offending
 * text by pointer and may leave the record partly filled.
 */
#include "attribute.h"

#include <arpa/inet.h>

#include <cstring>

#include "value_text.h"

namespace {

constexpr FillResult kFilled{FillStatus::ok, 0, nullptr, 0};

FillResult failed(FillStatus status, const char* text) {
    return FillResult{status, 0, text, text == nullptr ? 0 : std::strlen(text)};
}

// The length is 4 for each type that comes here: the integers, the float and the IPv4 address.
void point_at(AttributeRecord* record, int32_t type, const void* value) {
    record->type = type;
    record->length = 4;
    record->value = value;
}

// Each integer type is held to the same signed range, counters and gauges included. A negative
// number is stored as its two's complement bits, -1 as 4294967295. The slot and record change only
// on success.
FillResult fill_integer(const char* text, int32_t type, uint32_t* slot,
                        AttributeRecord* record) {
    int64_t v;
    if (!read_decimal(text, kMinInteger32, kMaxInteger32, &v)) {
        return failed(FillStatus::value_out_of_range, text);
    }
    *slot = static_cast<uint32_t>(v);
    point_at(record, type, slot);
    return kFilled;
}

}  // namespace

FillResult fill_attribute(const char* name, const char* type_argument,
                          const char* value_text, ValueStorage* storage,
                          AttributeRecord* record) {
    size_t name_len = strnlen(name, sizeof record->name);
    // Reaching the full size means no terminator was found within the field. Any shorter name fits
    // together with its terminator, which the copy below includes.
    if (name_len == sizeof record->name) {
        return failed(FillStatus::name_too_long, name);
    }
    std::memcpy(record->name, name, name_len + 1);

    // Makes index 1 the last character before the terminator. The first character is not examined.
    if (std::strlen(type_argument) != 2) {
        return failed(FillStatus::type_length, type_argument);
    }
    const char letter = type_argument[1];
    switch (letter) {
        case 'A':
            storage->integer_slot1 = inet_addr(value_text);
            point_at(record, NETMGT_IP_ADDRESS, &storage->integer_slot1);
            return kFilled;
        case 'C':
            return fill_integer(value_text, NETMGT_COUNTER,
                                &storage->integer_slot1, record);
        case 'T':
            return fill_integer(value_text, NETMGT_TIMETICKS,
                                &storage->integer_slot1, record);
        case 'E':
            return fill_integer(value_text, NETMGT_ENUMERATION,
                                &storage->integer_slot2, record);
        case 'G':
            return fill_integer(value_text, NETMGT_GAUGE,
                                &storage->integer_slot2, record);
        case 'I':
            return fill_integer(value_text, NETMGT_INTEGER,
                                &storage->integer_slot2, record);
        case 'U':
            return fill_integer(value_text, NETMGT_UNIX_TIME,
                                &storage->integer_slot2, record);
        case 'F':
            storage->float_slot = 0.0f;
            if (!read_float(value_text, &storage->float_slot)) {
                return failed(FillStatus::value_out_of_range, value_text);
            }
            point_at(record, NETMGT_FLOAT, &storage->float_slot);
            return kFilled;
        case 'S':
            record->type = NETMGT_STRING;
            // The length counts the terminating zero: "abc" gives 4 and an empty text 1.
            record->length = static_cast<int32_t>(std::strlen(value_text) + 1);
            record->value = value_text;
            return kFilled;
        case 'O':
            // The O and X conversions set type, length and value even when they fail, so only the
            // returned status tells whether the record is good.
            return convert_object_id(value_text, storage, record);
        case 'X':
            return convert_octet_string(value_text, storage, record);
        default:
            // Points at the single letter inside type_argument, hence the length of 1.
            return FillResult{FillStatus::type_letter, 0, type_argument + 1, 1};
    }
}
