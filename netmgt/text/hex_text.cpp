/*
 * Turns pairs of hexadecimal digits into bytes, the high half first: "1F" gives 1 * 16 + 15 = 31.
 */
#include "text/hex_text.h"

namespace netmgt {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool hex_bytes(const char* text, size_t n, uint8_t* out) {
    if (n % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < n; i += 2) {
        const int high = hex_digit(text[i]);
        const int low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0) {
            // The pairs before this one are already in out, so out counts only when the result is
            // true.
            return false;
        }
        out[i / 2] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

}  // namespace netmgt
