/*
 * Builds message text in fixed buffers that the caller owns, by appending to the NUL-terminated
 * text already there. Escaped and plain appends share one loop, which is given a size and a writer
 * for each byte; formatted appends go through vsnprintf instead. The by-value forms start from an
 * empty text and run the escaping append on it.
 */
#include "shown_text.h"

#include <cstdio>
#include <cstring>

namespace netmgt {

namespace {

constexpr char kCut[] = "...";
constexpr size_t kCutLength = sizeof kCut - 1;

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

size_t shown_size(unsigned char c) { return is_control(c) ? 4 : 1; }

// Writes c as shown at out.
void put_shown(char* out, unsigned char c) {
    static const char digits[] = "0123456789abcdef";
    if (!is_control(c)) {
        out[0] = static_cast<char>(c);
        return;
    }
    out[0] = '\\';
    out[1] = 'x';
    out[2] = digits[c >> 4];
    out[3] = digits[c & 15];
}

// Appends n units of text through size and put, cutting whole units only
// and ending a cut text in "...".
template <typename Size, typename Put>
bool append_units(char* out, size_t cap, const char* text, size_t n, Size size,
                  Put put) {
    if (cap == 0) {
        return false;
    }
    // The scan stops at cap - 1, so len never exceeds room and room - len below cannot wrap.
    size_t len = strnlen(out, cap - 1);
    const size_t room = cap - 1;
    // Where the text ends if "..." has to follow it.
    size_t cut_at = len + kCutLength <= room
                        ? len
                        : room - (room < kCutLength ? room : kCutLength);
    for (size_t i = 0; i < n; i++) {
        // Unsigned, or bytes from 0x80 up could turn negative and pass for control characters.
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t need = size(c);
        if (room - len < need) {
            if (room < kCutLength) {
                out[len] = '\0';
                return false;
            }
            std::memcpy(out + cut_at, kCut, kCutLength + 1);
            return false;
        }
        put(out + len, c);
        len += need;
        // Moves only while the dots still fit: with cap 10, "abcdefgh" and a newline stop cut_at
        // at 6, giving "abcdef...".
        if (len + kCutLength <= room) {
            cut_at = len;
        }
    }
    out[len] = '\0';
    return true;
}

}  // namespace

bool append_shown(char* out, size_t cap, const char* text, size_t n) {
    return append_units(out, cap, text, n, shown_size, put_shown);
}

bool append_plain(char* out, size_t cap, const char* text) {
    return append_units(
        out, cap, text, std::strlen(text),
        [](unsigned char) { return size_t{1}; },
        [](char* at, unsigned char c) { *at = static_cast<char>(c); });
}

bool append_vformat(char* out, size_t cap, const char* format, va_list args) {
    if (cap == 0) {
        return false;
    }
    const size_t len = strnlen(out, cap - 1);
    const int n = std::vsnprintf(out + len, cap - len, format, args);
    // vsnprintf returns the length it wanted without the NUL, so n equal to the space left already
    // means a lost character.
    if (n >= 0 && static_cast<size_t>(n) < cap - len) {
        return true;
    }
    if (cap > kCutLength) {
        std::memcpy(out + cap - 1 - kCutLength, kCut, kCutLength + 1);
    }
    return false;
}

bool append_format(char* out, size_t cap, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool whole = append_vformat(out, cap, format, args);
    va_end(args);
    return whole;
}

Shown shown(const char* text) {
    Shown s;
    s.text[0] = '\0';
    if (text != nullptr) {
        append_shown(s.text, sizeof s.text, text, std::strlen(text));
    }
    return s;
}

// Taking a length, it needs no NUL at the end of text, and a zero byte inside shows as \x00.
Shown shown_n(const char* text, size_t n) {
    Shown s;
    s.text[0] = '\0';
    append_shown(s.text, sizeof s.text, text, n);
    return s;
}

}  // namespace netmgt
