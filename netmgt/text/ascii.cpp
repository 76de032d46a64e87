/*
 * Compares bytes after folding A to Z by arithmetic, so the locale has no part in it; zero bytes
 * count as equal.
 */
#include "text/ascii.h"

namespace netmgt {

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool equal_nocase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace netmgt
