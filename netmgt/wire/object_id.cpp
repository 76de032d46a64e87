/*
 * Parses dotted text into a fixed array of arcs and tells whether SNMP can carry the result.
 * oid_from_text joins the two steps and turns each failure into a constant string that the caller
 * need not free. A failed parse may have overwritten arcs but leaves count as it was, so the
 * output is usable only on success.
 */
#include "wire/object_id.h"

#include <cstring>

namespace netmgt {

bool oid_append(ObjectId* oid, const uint32_t* arcs, size_t count) {
    // Comparing with the room left, not with a sum, keeps a huge count from wrapping. With 126
    // arcs held, 2 more fit and 3 do not.
    if (count > kMaxArcs - oid->count) {
        return false;
    }
    std::memcpy(oid->arcs + oid->count, arcs, count * sizeof arcs[0]);
    oid->count += count;
    return true;
}

const char* oid_unencodable_reason(uint32_t first, uint32_t second,
                                   size_t count) {
    if (count < 2) {
        return "fewer than two arcs";
    }
    if (count > kMaxArcs) {
        return "object identifier has more than 128 arcs";
    }
    if (first > 2) {
        return "first arc above 2";
    }
    // The first two arcs are encoded as 40 * first + second, so 1.40 would give 80, the same as
    // 2.0.
    if (first < 2 && second > 39) {
        return "second arc above 39 under a first arc of 0 or 1";
    }
    return nullptr;
}

DottedText oid_parse_dotted(const char* text, ObjectId* out) {
    const char* p = text[0] == '.' ? text + 1 : text;
    size_t count = 0;
    bool too_big = false;
    for (;;) {
        if (*p < '0' || *p > '9') {
            return DottedText::not_dotted;
        }
        uint64_t arc = 0;
        while (*p >= '0' && *p <= '9') {
            arc = arc * 10 + static_cast<uint64_t>(*p - '0');
            // Holding the arc at the maximum keeps the next step below 2^36, so no number of
            // digits can wrap the 64-bit value. Parsing goes on, since a bad character later makes
            // the text not_dotted instead.
            if (arc > UINT32_MAX) {
                too_big = true;
                arc = UINT32_MAX;
            }
            p++;
        }
        // Arcs past the 128th are counted but not stored.
        if (count < kMaxArcs) {
            out->arcs[count] = static_cast<uint32_t>(arc);
        }
        count++;
        if (*p == '\0') {
            break;
        }
        if (*p != '.') {
            return DottedText::not_dotted;
        }
        // A digit must follow, so "1.3." and "1..3" are refused at the top of the loop.
        p++;
    }
    if (count < 2) {
        return DottedText::not_dotted;
    }
    if (too_big) {
        return DottedText::arc_too_big;
    }
    if (count > kMaxArcs) {
        return DottedText::too_many_arcs;
    }
    out->count = count;
    return DottedText::ok;
}

// One decimal arc alone, which the dotted form does not take.
static bool is_one_arc(const char* text) {
    const char* p = text[0] == '.' ? text + 1 : text;
    if (*p < '0' || *p > '9') {
        return false;
    }
    while (*p >= '0' && *p <= '9') {
        p++;
    }
    return *p == '\0';
}

const char* oid_from_text(const char* text, ObjectId* out) {
    switch (oid_parse_dotted(text, out)) {
        case DottedText::ok:
            return oid_unencodable_reason(out->arcs[0], out->arcs[1],
                                          out->count);
        case DottedText::arc_too_big:
            return "an arc is above 4294967295";
        case DottedText::too_many_arcs:
            return "more than 128 arcs";
        case DottedText::not_dotted:
            break;
    }
    // The parser answers not_dotted for "7" and for "abc" alike; this tells them apart.
    return is_one_arc(text) ? "fewer than two arcs" : "not dotted decimal";
}

bool oid_equal(const ObjectId& oid, const uint32_t* arcs, size_t count) {
    return oid.count == count &&
           std::memcmp(oid.arcs, arcs, count * sizeof arcs[0]) == 0;
}

}  // namespace netmgt
