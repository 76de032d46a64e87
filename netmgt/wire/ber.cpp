/*
 * Writes BER elements front to back into a fixed buffer and works out their sizes beforehand.
 * Writers ask reserve for room before touching the buffer; a refusal sets overflow for good, so a
 * caller can make a whole series of writes and test the flag once at the end. The size functions
 * and the writers must stay in step, because put_oid_content checks no bounds and relies on the
 * computed size.
 */
#include "wire/ber.h"

#include <cstring>

namespace netmgt {

BerWriter ber_writer(uint8_t* buf, size_t cap) {
    return BerWriter{buf, cap, 0, false};
}

static bool reserve(BerWriter* w, size_t n) {
    // len never passes cap, so the subtraction cannot wrap, where len + n could for a huge n.
    if (w->overflow || w->cap - w->len < n) {
        w->overflow = true;
        return false;
    }
    return true;
}

static void put_byte(BerWriter* w, uint8_t b) {
    if (reserve(w, 1)) {
        w->buf[w->len++] = b;
    }
}

void ber_put_raw(BerWriter* w, const void* bytes, size_t n) {
    // With n of 0 memcpy is not reached, so bytes may then be null.
    if (n != 0 && reserve(w, n)) {
        std::memcpy(w->buf + w->len, bytes, n);
        w->len += n;
    }
}

void ber_put_length(BerWriter* w, size_t n) {
    const size_t size = ber_length_size(n);
    if (!reserve(w, size)) {
        return;
    }
    uint8_t* out = w->buf + w->len;
    w->len += size;
    if (size == 1) {
        out[0] = static_cast<uint8_t>(n);
        return;
    }
    // Long form: the first byte counts those that follow. For n = 300 size is 3 and the bytes are
    // 82 01 2C, filled from the last one back.
    out[0] = static_cast<uint8_t>(0x80 | (size - 1));
    for (size_t i = size - 1; i >= 1; i--) {
        out[i] = static_cast<uint8_t>(n);
        n >>= 8;
    }
}

void ber_put_long_header(BerWriter* w, uint8_t tag, size_t n) {
    put_byte(w, tag);
    ber_put_length(w, n);
}

// The bits that carry the value and one sign bit, in whole bytes: leading
// bytes that only repeat the sign go.
static size_t integer_content_size(int64_t value) {
    // __builtin_clrsbll counts the copies of the sign bit that follow it. 127 needs 8 bits, so one
    // byte; 128 needs 9, so 00 80; 0 still takes one byte.
    const auto bits = static_cast<size_t>(64 - __builtin_clrsbll(value));
    return (bits + 7) / 8;
}

size_t ber_integer_size(int64_t value) {
    return ber_element_size(integer_content_size(value));
}

void ber_put_integer(BerWriter* w, uint8_t tag, int64_t value) {
    const size_t size = integer_content_size(value);
    ber_put_header(w, tag, size);
    if (reserve(w, size)) {
        for (size_t i = size; i > 0; i--) {
            w->buf[w->len++] = static_cast<uint8_t>(value >> (8 * (i - 1)));
        }
    }
}

void ber_put_octets(BerWriter* w, uint8_t tag, const void* bytes, size_t n) {
    ber_put_header(w, tag, n);
    ber_put_raw(w, bytes, n);
}

static size_t base128_size(uint64_t v) {
    size_t size = 1;
    while (v >= 0x80) {
        v >>= 7;
        size++;
    }
    return size;
}

// Most arcs (every byte of an attribute's name among them) take one byte.
static size_t arc_size(uint32_t arc) {
    return arc < 0x80 ? 1 : base128_size(arc);
}

// Writes v in base 128, most significant septet first; returns the end.
static uint8_t* put_base128(uint8_t* out, uint64_t v) {
    if (v < 0x80) {
        *out = static_cast<uint8_t>(v);
        return out + 1;
    }
    // 300 splits into the septets 2 and 44 and gives 82 2C: the top bit marks every byte but the
    // last.
    for (size_t i = base128_size(v); i > 0; i--) {
        const auto septet = static_cast<uint8_t>((v >> (7 * (i - 1))) & 0x7F);
        *out++ = i > 1 ? (septet | 0x80) : septet;
    }
    return out;
}

static uint64_t first_subidentifier(const uint32_t* arcs) {
    // Worked in 64 bits because 2.4294967295 packs to 4294967375, too large for 32. 1.3 gives 43.
    return uint64_t{arcs[0]} * 40 + arcs[1];
}

static size_t arcs_size(const uint32_t* arcs, size_t count) {
    size_t size = 0;
    for (size_t i = 0; i < count; i++) {
        size += arc_size(arcs[i]);
    }
    return size;
}

static uint8_t* put_arcs(uint8_t* out, const uint32_t* arcs, size_t count) {
    for (size_t i = 0; i < count; i++) {
        out = put_base128(out, arcs[i]);
    }
    return out;
}

size_t ber_oid_content_size(const OidParts& oid) {
    // A head already holds the first two arcs, so the rest are sized one by one. Without a head
    // there must be at least two arcs, or count - 2 wraps.
    if (oid.head_len != 0) {
        return oid.head_len + arcs_size(oid.arcs, oid.count) + oid.tail_len;
    }
    return base128_size(first_subidentifier(oid.arcs)) +
           arcs_size(oid.arcs + 2, oid.count - 2) + oid.tail_len;
}

// Writes the content bytes, as many as ber_oid_content_size says.
static void put_oid_content(uint8_t* out, const OidParts& oid) {
    if (oid.head_len != 0) {
        std::memcpy(out, oid.head, oid.head_len);
        out = put_arcs(out + oid.head_len, oid.arcs, oid.count);
    } else {
        out = put_base128(out, first_subidentifier(oid.arcs));
        out = put_arcs(out, oid.arcs + 2, oid.count - 2);
    }
    if (oid.tail_len != 0) {
        std::memcpy(out, oid.tail, oid.tail_len);
    }
}

void ber_put_oid(BerWriter* w, const OidParts& oid, size_t content_size) {
    ber_put_header(w, kTagObjectId, content_size);
    // The whole content is reserved at once, so content_size must be the one computed for this
    // same oid.
    if (!reserve(w, content_size)) {
        return;
    }
    put_oid_content(w->buf + w->len, oid);
    w->len += content_size;
}

size_t ber_object_id_size(const uint32_t* arcs, size_t count) {
    return ber_element_size(
        ber_oid_content_size(OidParts{nullptr, 0, arcs, count}));
}

void ber_put_object_id(BerWriter* w, const uint32_t* arcs, size_t count) {
    const OidParts oid{nullptr, 0, arcs, count};
    ber_put_oid(w, oid, ber_oid_content_size(oid));
}

size_t ber_encode_object_id(const uint32_t* arcs, size_t count, uint8_t* out,
                            size_t cap) {
    const OidParts oid{nullptr, 0, arcs, count};
    const size_t size = ber_oid_content_size(oid);
    // 0 cannot be mistaken for a size, since the content takes at least one byte; out is left
    // untouched.
    if (size > cap) {
        return 0;
    }
    put_oid_content(out, oid);
    return size;
}

}  // namespace netmgt
