/*
 * Encodes BER elements front to back into a caller's buffer. Space is claimed through reserve,
 * whose overflow flag stays set once something did not fit, so a caller can chain many puts and
 * test the flag once at the end. Nested elements are opened with ber_begin and closed with
 * ber_end, innermost first, because closing one may move the bytes behind its mark.
 */
#include "ber.h"

#include <cstring>

namespace netmgt {

BerWriter ber_writer(uint8_t* buf, size_t cap) {
    return BerWriter{buf, cap, 0, false};
}

// Lengths up to 127 take one octet; longer ones take a count octet and then the length's own
// bytes, so 128 takes 2 and 256 takes 3.
size_t ber_length_size(size_t n) {
    if (n < 0x80) {
        return 1;
    }
    size_t size = 1;
    for (size_t rest = n; rest != 0; rest >>= 8) {
        size++;
    }
    return size;
}

size_t ber_element_size(size_t n) { return 1 + ber_length_size(n) + n; }

static bool reserve(BerWriter* w, size_t n) {
    // len never exceeds cap, so the subtraction cannot wrap as len + n could. Refusing everything
    // after the first overflow keeps a later, smaller piece from landing behind a gap.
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
    if (n != 0 && reserve(w, n)) {
        std::memcpy(w->buf + w->len, bytes, n);
        w->len += n;
    }
}

// Writes the length octets of n into exactly size bytes at out.
static void write_length(uint8_t* out, size_t size, size_t n) {
    if (size == 1) {
        out[0] = static_cast<uint8_t>(n);
        return;
    }
    out[0] = static_cast<uint8_t>(0x80 | (size - 1));
    // Filled from the last byte back, low byte first: 300 in 3 bytes becomes 82 01 2C.
    for (size_t i = size - 1; i >= 1; i--) {
        out[i] = static_cast<uint8_t>(n);
        n >>= 8;
    }
}

void ber_put_length(BerWriter* w, size_t n) {
    size_t size = ber_length_size(n);
    if (reserve(w, size)) {
        write_length(w->buf + w->len, size, n);
        w->len += size;
    }
}

void ber_put_integer(BerWriter* w, uint8_t tag, int64_t value) {
    // Drop leading bytes while the next byte's top bit still carries the sign.
    size_t size = 8;
    while (size > 1) {
        // The nine bits are the leading byte and the next one's top bit. 128 keeps two bytes (00
        // 80), since 80 alone would read as -128, while -128 itself shrinks to 80.
        int64_t top9 = value >> (8 * size - 9);
        if (top9 != 0 && top9 != -1) {
            break;
        }
        size--;
    }
    put_byte(w, tag);
    ber_put_length(w, size);
    if (reserve(w, size)) {
        for (size_t i = size; i > 0; i--) {
            w->buf[w->len++] = static_cast<uint8_t>(value >> (8 * (i - 1)));
        }
    }
}

void ber_put_octets(BerWriter* w, uint8_t tag, const void* bytes, size_t n) {
    put_byte(w, tag);
    ber_put_length(w, n);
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

static void put_base128(BerWriter* w, uint64_t v) {
    size_t size = base128_size(v);
    if (!reserve(w, size)) {
        return;
    }
    for (size_t i = size; i > 0; i--) {
        uint8_t septet = static_cast<uint8_t>((v >> (7 * (i - 1))) & 0x7F);
        // Every septet but the last carries the top bit to say that more follow: 311 becomes 82
        // 37.
        w->buf[w->len++] = i > 1 ? (septet | 0x80) : septet;
    }
}

void ber_put_object_id(BerWriter* w, const uint32_t* arcs, size_t count) {
    // The first two arcs share one number, 1.3 giving 43, so count must be at least 2. In 64 bits
    // the sum cannot wrap.
    uint64_t first = uint64_t{arcs[0]} * 40 + arcs[1];
    size_t content = base128_size(first);
    for (size_t i = 2; i < count; i++) {
        content += base128_size(arcs[i]);
    }
    put_byte(w, kTagObjectId);
    ber_put_length(w, content);
    put_base128(w, first);
    for (size_t i = 2; i < count; i++) {
        put_base128(w, arcs[i]);
    }
}

size_t ber_begin(BerWriter* w, uint8_t tag) {
    put_byte(w, tag);
    put_byte(w, 0);  // room for a short-form length; ber_end widens it
    return w->len;
}

void ber_end(BerWriter* w, size_t mark) {
    if (w->overflow) {
        return;
    }
    size_t content = w->len - mark;
    size_t size = ber_length_size(content);
    if (size > 1) {
        if (!reserve(w, size - 1)) {
            return;
        }
        // With 200 bytes of content the length needs two octets, so the content moves up by one
        // and 81 C8 goes in from mark - 1. The regions overlap, hence memmove.
        std::memmove(w->buf + mark + size - 1, w->buf + mark, content);
        w->len += size - 1;
    }
    write_length(w->buf + mark - 1, size, content);
}

}  // namespace netmgt
