// Dotted object identifiers (O) and colon-separated octet strings (X).
#include <cstring>

#include "attribute.h"
#include "value_text.h"

namespace {

enum class Component { decimal_arc, hex_octet };

// Splits text at the separator of kind: only that byte ends a component,
// an empty text has none, and a separator at the very end adds none.  Each
// component passes through the token and lands in entry c of the kind's
// storage.
FillResult split(const char* text, Component kind, ValueStorage* storage,
                 size_t* count) {
    const char separator = kind == Component::decimal_arc ? '.' : ':';
    const size_t capacity = kind == Component::decimal_arc
                                ? kMaxOidComponents
                                : kMaxOctetComponents;
    const size_t len = std::strlen(text);
    size_t i = 0;
    size_t c = 0;
    while (i < len) {
        const char* start = text + i;
        size_t k = 0;
        while (i < len && text[i] != separator) {
            if (k == kTokenSize - 1) {
                return FillResult{FillStatus::component_too_long, c + 1,
                                  nullptr, 0};
            }
            storage->token[k++] = text[i++];
        }
        storage->token[k] = '\0';
        if (c == capacity) {
            return FillResult{FillStatus::too_many_components, capacity,
                              nullptr, 0};
        }
        bool in_range;
        if (kind == Component::decimal_arc) {
            int64_t arc = 0;
            in_range = read_decimal(storage->token, kMinInteger32,
                                    kMaxInteger32, &arc);
            storage->arcs[c] = static_cast<uint32_t>(arc);
        } else {
            uint32_t scanned = 0;
            in_range = read_hex(storage->token, &scanned);
            storage->octets[c] = static_cast<uint8_t>(scanned);
        }
        if (!in_range) {
            return FillResult{FillStatus::component_out_of_range, c + 1, start,
                              k};
        }
        c++;
        i++;  // past the separator, or past the end
    }
    *count = c;
    return FillResult{FillStatus::ok, 0, nullptr, 0};
}

}  // namespace

FillResult convert_object_id(const char* text, ValueStorage* storage,
                             AttributeRecord* record) {
    size_t count = 0;
    FillResult result = split(text, Component::decimal_arc, storage, &count);
    record->type = NETMGT_OBJECT_ID;
    record->length = static_cast<int32_t>(count * sizeof storage->arcs[0]);
    record->value = storage->arcs;
    return result;
}

FillResult convert_octet_string(const char* text, ValueStorage* storage,
                                AttributeRecord* record) {
    size_t count = 0;
    FillResult result = split(text, Component::hex_octet, storage, &count);
    record->type = NETMGT_OCTET_STRING;
    record->length = static_cast<int32_t>(count);
    record->value = storage->octets;
    return result;
}
