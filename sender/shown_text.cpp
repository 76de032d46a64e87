/*
 * Copies bytes into a bounded buffer as printable text, in two passes: the first only measures,
 * giving up once cap is reached, and the second writes. When the whole does not fit, a step
 * between them chooses how many input bytes to show before the mark.
 */
#include "shown_text.h"

#include <cstring>

namespace {

constexpr char kCutMark[] = "...";
constexpr char kHexDigits[] = "0123456789abcdef";

bool is_escaped(unsigned char b) { return b < 0x20 || b == 0x7f; }

size_t shown_width(unsigned char b) { return is_escaped(b) ? 4 : 1; }

bool is_utf8_continuation(unsigned char b) { return (b & 0xc0) == 0x80; }

}  // namespace

const char* shown_text(const char* text, size_t len, char* out, size_t cap) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t width = 0;
    for (size_t i = 0; i < len && width < cap; i++) {
        width += shown_width(bytes[i]);
    }
    const bool cut = width >= cap;  // the NUL needs a byte too
    size_t shown = len;
    if (cut) {
        // sizeof counts the mark's NUL, so 4 bytes are reserved: cap 10 leaves 6, room for one
        // escape and two plain bytes.
        const size_t room = cap - sizeof kCutMark;
        size_t used = 0;
        shown = 0;
        while (shown < len && used + shown_width(bytes[shown]) <= room) {
            used += shown_width(bytes[shown]);
            shown++;
        }
        // A UTF-8 character has at most three continuation bytes.
        for (int back = 0; back < 3 && shown > 0 && shown < len &&
                           is_utf8_continuation(bytes[shown]);
             back++) {
            // bytes[shown] is the first byte left out; backing up to a lead byte drops a split
            // character whole.
            shown--;
        }
    }
    char* p = out;
    for (size_t i = 0; i < shown; i++) {
        if (is_escaped(bytes[i])) {
            *p++ = '\\';
            *p++ = 'x';
            *p++ = kHexDigits[bytes[i] >> 4];
            *p++ = kHexDigits[bytes[i] & 15];
        } else {
            *p++ = static_cast<char>(bytes[i]);
        }
    }
    if (cut) {
        std::memcpy(p, kCutMark, sizeof kCutMark);
    } else {
        *p = '\0';
    }
    return out;
}
