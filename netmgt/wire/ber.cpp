#include "wire/ber.h"

#include <cstring>

namespace netmgt {

BerWriter ber_writer(uint8_t* buf, size_t cap) {
    return BerWriter{buf, cap, 0, false};
}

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
    out[0] = static_cast<uint8_t>(0x80 | (size - 1));
    for (size_t i = size - 1; i >= 1; i--) {
        out[i] = static_cast<uint8_t>(n);
        n >>= 8;
    }
}

void ber_put_header(BerWriter* w, uint8_t tag, size_t n) {
    put_byte(w, tag);
    ber_put_length(w, n);
}

// Leading bytes go while the next byte's top bit still carries the sign.
static size_t integer_content_size(int64_t value) {
    size_t size = 8;
    while (size > 1) {
        const int64_t top9 = value >> (8 * size - 9);
        if (top9 != 0 && top9 != -1) {
            break;
        }
        size--;
    }
    return size;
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

static void put_base128(BerWriter* w, uint64_t v) {
    const size_t size = base128_size(v);
    if (!reserve(w, size)) {
        return;
    }
    for (size_t i = size; i > 0; i--) {
        const auto septet = static_cast<uint8_t>((v >> (7 * (i - 1))) & 0x7F);
        w->buf[w->len++] = i > 1 ? (septet | 0x80) : septet;
    }
}

static size_t object_id_content_size(const uint32_t* arcs, size_t count) {
    size_t content = base128_size(uint64_t{arcs[0]} * 40 + arcs[1]);
    for (size_t i = 2; i < count; i++) {
        content += base128_size(arcs[i]);
    }
    return content;
}

size_t ber_object_id_size(const uint32_t* arcs, size_t count) {
    return ber_element_size(object_id_content_size(arcs, count));
}

void ber_put_object_id(BerWriter* w, const uint32_t* arcs, size_t count) {
    ber_put_header(w, kTagObjectId, object_id_content_size(arcs, count));
    put_base128(w, uint64_t{arcs[0]} * 40 + arcs[1]);
    for (size_t i = 2; i < count; i++) {
        put_base128(w, arcs[i]);
    }
}

}  // namespace netmgt
