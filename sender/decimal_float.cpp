#include "decimal_float.h"

#include <cstring>

namespace {

__extension__ typedef unsigned __int128 Wide;

// Significant digits that a 64-bit integer always holds.
constexpr int kMostDigits = 19;

constexpr uint64_t kPowersOfTen[] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull,
};

constexpr uint64_t kPowersOfFive[] = {
    1ull,
    5ull,
    25ull,
    125ull,
    625ull,
    3125ull,
    15625ull,
    78125ull,
    390625ull,
    1953125ull,
    9765625ull,
    48828125ull,
    244140625ull,
    1220703125ull,
    6103515625ull,
    30517578125ull,
    152587890625ull,
    762939453125ull,
    3814697265625ull,
    19073486328125ull,
};

// Bits of a quotient that round to a float's 24 with room to spare.
constexpr int kQuotientBits = 27;

// mantissa × 10^exponent, the sign apart.
struct Decimal {
    bool negative;
    uint64_t mantissa;
    int exponent;
};

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Adds a digit; false when it would pass kMostDigits significant ones.
bool add_digit(Decimal* d, int* digits, char c) {
    if (d->mantissa == 0 && c == '0') {
        return true;  // a leading zero is not significant
    }
    if (*digits == kMostDigits) {
        return false;
    }
    d->mantissa = d->mantissa * 10 + static_cast<uint64_t>(c - '0');
    (*digits)++;
    return true;
}

// An exponent part, when one follows: (e|E)[sign]digits.  An 'e' without
// digits after it is not part of the number, as strtof has it.
int read_exponent(const char* p) {
    if (*p != 'e' && *p != 'E') {
        return 0;
    }
    p++;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        p++;
    }
    int value = 0;
    for (; is_digit(*p); p++) {
        if (value < 100000) {
            value = value * 10 + (*p - '0');
        }
    }
    return negative ? -value : value;
}

bool scan(const char* p, Decimal* d) {
    *d = Decimal{};
    while (is_space(*p)) {
        p++;
    }
    d->negative = *p == '-';
    if (*p == '-' || *p == '+') {
        p++;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        return false;  // hexadecimal
    }
    bool any = false;
    int digits = 0;
    for (; is_digit(*p); p++, any = true) {
        if (!add_digit(d, &digits, *p)) {
            return false;
        }
    }
    if (*p == '.') {
        for (p++; is_digit(*p); p++, any = true) {
            if (!add_digit(d, &digits, *p)) {
                return false;
            }
            d->exponent--;
        }
    }
    if (!any) {
        return false;  // no digits: infinity, NaN, or nothing to read
    }
    d->exponent += read_exponent(p);
    return true;
}

int bit_length(Wide v) {
    int n = 0;
    for (; v != 0; v >>= 1) {
        n++;
    }
    return n;
}

float with_bits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// value × 2^binary, and whether what was cut off below it is not zero.
DecimalFloat round_to_float(bool negative, Wide value, int binary, bool sticky,
                            float* out) {
    const int shift = bit_length(value) - 24;
    uint64_t mantissa;
    if (shift > 0) {
        const Wide rest = value & ((Wide(1) << shift) - 1);
        const Wide half = Wide(1) << (shift - 1);
        mantissa = static_cast<uint64_t>(value >> shift);
        if (rest > half || (rest == half && (sticky || (mantissa & 1) != 0))) {
            mantissa++;
        }
        binary += shift;
    } else {
        mantissa = static_cast<uint64_t>(value << -shift);
        binary += shift;
    }
    if (mantissa == (uint64_t{1} << 24)) {
        mantissa >>= 1;
        binary++;
    }
    // mantissa in [2^23, 2^24): the value is 1.f × 2^(binary + 23).
    const int biased = binary + 23 + 127;
    if (biased >= 255) {
        return DecimalFloat::out_of_range;
    }
    if (biased <= 0) {
        return DecimalFloat::other;  // below the normal floats
    }
    *out = with_bits((negative ? 0x80000000u : 0u) |
                     static_cast<uint32_t>(biased) << 23 |
                     static_cast<uint32_t>(mantissa & 0x7FFFFF));
    return DecimalFloat::value;
}

}  // namespace

DecimalFloat read_decimal_float(const char* text, float* out) {
    Decimal d;
    if (!scan(text, &d)) {
        return DecimalFloat::other;
    }
    if (d.mantissa == 0) {
        *out = d.negative ? -0.0f : 0.0f;
        return DecimalFloat::value;
    }
    if (d.exponent > kMostDigits || d.exponent < -kMostDigits) {
        return DecimalFloat::other;
    }
    if (d.exponent >= 0) {
        // Exact: both factors are below 2^64.
        const Wide value =
            static_cast<Wide>(d.mantissa) * kPowersOfTen[d.exponent];
        return round_to_float(d.negative, value, 0, false, out);
    }
    // mantissa / 10^k = (mantissa / 5^k) / 2^k: the mantissa moved up so
    // that the quotient keeps more bits than a float needs to round, and a
    // remainder means more follows.  In 64 bits, since dividing wider
    // numbers needs a helper of the compiler's run-time library.
    const int k = -d.exponent;
    const uint64_t divisor = kPowersOfFive[k];
    const int need = kQuotientBits + bit_length(divisor);
    const int up =
        need > bit_length(d.mantissa) ? need - bit_length(d.mantissa) : 0;
    if (bit_length(d.mantissa) + up > 64) {
        return DecimalFloat::other;
    }
    const uint64_t numerator = d.mantissa << up;
    return round_to_float(d.negative, numerator / divisor, -up - k,
                          numerator % divisor != 0, out);
}
