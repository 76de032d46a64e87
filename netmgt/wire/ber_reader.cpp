#include "wire/ber_reader.h"

#include "wire/ber.h"

namespace netmgt {

namespace {

// Length octets beyond 4 would describe more than a datagram can hold and
// more than a 32-bit size_t can count.
constexpr size_t kMaxLengthOctets = 4;

// The element at the front of r, checked against what remains.
struct Element {
    uint8_t tag;
    BerReader content;
    size_t size;  // tag, length octets and content
};

bool split_element(const BerReader& r, Element* out) {
    if (r.len < 2) {
        return false;
    }
    const uint8_t tag = r.data[0];
    // Tag number 31 announces a multi-byte tag; tag 0 is end-of-contents,
    // which only closes an indefinite length.
    if ((tag & 0x1F) == 0x1F || tag == 0) {
        return false;
    }
    size_t header = 2;
    size_t length = r.data[1];
    if (length & 0x80) {
        const size_t octets = length & 0x7F;
        // 0x80 is the indefinite form.
        if (octets == 0 || octets > kMaxLengthOctets || r.len - 2 < octets) {
            return false;
        }
        uint32_t value = 0;
        for (size_t i = 0; i < octets; i++) {
            value = value << 8 | r.data[2 + i];
        }
        header += octets;
        length = value;
    }
    if (length > r.len - header) {
        return false;
    }
    out->tag = tag;
    out->content = BerReader{r.data + header, length};
    out->size = header + length;
    return true;
}

void advance(BerReader* r, size_t n) {
    r->data += n;
    r->len -= n;
}

// Two's-complement content in its shortest form, at most 5 bytes (enough
// for every 32-bit value, signed or not).
bool integer_content(const BerReader& c, int64_t* value) {
    if (c.len == 0 || c.len > 5) {
        return false;
    }
    if (c.len > 1) {
        const unsigned top9 = (unsigned{c.data[0]} << 1) | (c.data[1] >> 7);
        if (top9 == 0 || top9 == 0x1FF) {
            return false;
        }
    }
    int64_t v = static_cast<int8_t>(c.data[0]);
    for (size_t i = 1; i < c.len; i++) {
        v = v * 256 + c.data[i];
    }
    *value = v;
    return true;
}

bool read_integer(BerReader* r, uint8_t tag, int64_t min, int64_t max,
                  int64_t* value) {
    Element e;
    int64_t v;
    if (!split_element(*r, &e) || e.tag != tag ||
        !integer_content(e.content, &v) || v < min || v > max) {
        return false;
    }
    *value = v;
    advance(r, e.size);
    return true;
}

}  // namespace

bool ber_peek_tag(const BerReader& r, uint8_t* tag) {
    if (r.len == 0) {
        return false;
    }
    *tag = r.data[0];
    return true;
}

bool ber_read_any(BerReader* r, uint8_t* tag, BerReader* content) {
    Element e;
    if (!split_element(*r, &e)) {
        return false;
    }
    *tag = e.tag;
    *content = e.content;
    advance(r, e.size);
    return true;
}

bool ber_read_element(BerReader* r, uint8_t tag, BerReader* content) {
    Element e;
    if (!split_element(*r, &e) || e.tag != tag) {
        return false;
    }
    *content = e.content;
    advance(r, e.size);
    return true;
}

bool ber_read_octet_string(BerReader* r, BerReader* bytes) {
    return ber_read_element(r, kTagOctetString, bytes);
}

bool ber_read_int32(BerReader* r, uint8_t tag, int32_t* value) {
    int64_t v;
    if (!read_integer(r, tag, INT32_MIN, INT32_MAX, &v)) {
        return false;
    }
    *value = static_cast<int32_t>(v);
    return true;
}

bool ber_read_uint32(BerReader* r, uint8_t tag, uint32_t* value) {
    int64_t v;
    if (!read_integer(r, tag, 0, UINT32_MAX, &v)) {
        return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

bool ber_read_object_id(BerReader* r, ObjectId* out) {
    Element e;
    if (!split_element(*r, &e) || e.tag != kTagObjectId || e.content.len == 0) {
        return false;
    }
    // The first subidentifier is 40 * first + second with a first arc of at
    // most 2, so under a first arc of 2 it may exceed 2^32 by up to 80.
    constexpr uint64_t kMaxFirst = 80 + uint64_t{UINT32_MAX};
    size_t count = 0;
    uint64_t sub = 0;
    bool starting = true;
    for (size_t i = 0; i < e.content.len; i++) {
        const uint8_t b = e.content.data[i];
        if (starting && b == 0x80) {
            return false;
        }
        sub = sub << 7 | (b & 0x7F);
        if (sub > (count == 0 ? kMaxFirst : uint64_t{UINT32_MAX})) {
            return false;
        }
        starting = (b & 0x80) == 0;
        if (!starting) {
            continue;
        }
        if (count == 0) {
            const uint64_t first = sub < 80 ? sub / 40 : 2;
            out->arcs[0] = static_cast<uint32_t>(first);
            out->arcs[1] = static_cast<uint32_t>(sub - 40 * first);
            count = 2;
        } else {
            if (count == kMaxArcs) {
                return false;
            }
            out->arcs[count++] = static_cast<uint32_t>(sub);
        }
        sub = 0;
    }
    if (!starting) {
        return false;
    }
    out->count = count;
    advance(r, e.size);
    return true;
}

}  // namespace netmgt
