/*
 * Reads numbers leniently from the start of a text. The decimal and hexadecimal readers skip space
 * and sign alike, gather a magnitude in 64 bits and check its range only at the end. Floats go
 * through integer arithmetic first, and strtof reads just the forms it declines.
 */
#include "value_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "decimal_float.h"
#include "text/hex_text.h"

namespace {

using netmgt::hex_digit;

// The white space that atol and scanf skip in the C locale.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Skips white space and a sign; tells whether the sign was a minus.
const char* skip_space_and_sign(const char* p, bool* negative) {
    while (is_space(*p)) {
        p++;
    }
    *negative = *p == '-';
    if (*p == '-' || *p == '+') {
        p++;
    }
    return p;
}

// Past this every magnitude is refused, so accumulating can stop.
constexpr uint64_t kMagnitudeCap = uint64_t{1} << 40;

}  // namespace

bool read_decimal(const char* text, int64_t min, int64_t max, int64_t* value) {
    bool negative;
    const char* p = skip_space_and_sign(text, &negative);
    uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        // Below 2^40, one more digit cannot overflow 64 bits. A magnitude that stopped growing is
        // at least 2^40, so min and max must lie within that.
        if (magnitude < kMagnitudeCap) {
            magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
        }
    }
    int64_t v = static_cast<int64_t>(magnitude);
    v = negative ? -v : v;
    if (v < min || v > max) {
        return false;
    }
    *value = v;
    return true;
}

bool read_hex(const char* text, uint32_t* value) {
    bool negative;
    const char* p = skip_space_and_sign(text, &negative);
    // Without a digit after the x, as in "0xg", the prefix stays and the lone 0 is read.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit(p[2]) >= 0) {
        p += 2;
    }
    uint64_t magnitude = 0;
    for (; hex_digit(*p) >= 0; p++) {
        if (magnitude < kMagnitudeCap) {
            magnitude = magnitude * 16 + static_cast<uint64_t>(hex_digit(*p));
        }
    }
    if (magnitude > UINT32_MAX) {
        return false;
    }
    // Unsigned subtraction wraps modulo 2^32, so "-1" gives 0xFFFFFFFF.
    uint32_t v = static_cast<uint32_t>(magnitude);
    *value = negative ? 0u - v : v;
    return true;
}

bool read_float(const char* text, float* value) {
    switch (read_decimal_float(text, value)) {
        case DecimalFloat::value:
            return true;
        case DecimalFloat::out_of_range:
            return false;
        case DecimalFloat::other:
            break;
    }
    errno = 0;
    float v = std::strtof(text, nullptr);
    // ERANGE can also mean underflow, whose tiny or zero result is kept; a literal "inf" sets no
    // ERANGE and is accepted.
    if (errno == ERANGE && std::isinf(v)) {
        return false;
    }
    *value = v;
    return true;
}
