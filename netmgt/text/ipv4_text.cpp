/*
 * Converts IPv4 addresses between text and four bytes in one pass each way, with put_decimal
 * supplying the digits when writing.
 */
#include "text/ipv4_text.h"

namespace netmgt {

bool parse_ipv4(const char* text, uint8_t out[4]) {
    const char* p = text;
    for (int part = 0; part < 4; part++) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        uint32_t value = 0;
        const char* start = p;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<uint32_t>(*p - '0');
            // Tested after each digit, so a long run of digits cannot overflow value.
            if (value > 255) {
                return false;
            }
            p++;
        }
        // "0" alone passes, "01" does not.
        if (p - start > 1 && *start == '0') {
            return false;
        }
        out[part] = static_cast<uint8_t>(value);
        // The fourth part takes no dot, which leaves p where the NUL must be.
        if (part < 3 && *p++ != '.') {
            return false;
        }
    }
    return *p == '\0';
}

size_t put_decimal(uint32_t value, char* out) {
    char reversed[10];
    size_t n = 0;
    // The body runs once even for 0, which must give "0"; 4294967295 fills all 10 places.
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < n; i++) {
        out[i] = reversed[n - 1 - i];
    }
    return n;
}

size_t format_ipv4(const uint8_t address[4], char* out) {
    size_t n = 0;
    for (int i = 0; i < 4; i++) {
        if (i > 0) {
            out[n++] = '.';
        }
        n += put_decimal(address[i], out + n);
    }
    out[n] = '\0';
    return n;
}

}  // namespace netmgt
