#include "text/shown_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace netmgt {

namespace {

constexpr char kCut[] = "...";
constexpr size_t kCutLength = sizeof kCut - 1;
constexpr char kHexDigits[] = "0123456789abcdef";

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool is_utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// A C1 control character in UTF-8: C2 80 to C2 9F.  Terminals act on these
// as they do on ESC sequences (C2 9B is CSI).
bool is_c1_at(const unsigned char* p, size_t left) {
    return left >= 2 && p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F;
}

// One unit of input as shown: how many input bytes it takes and the text
// that stands for them.
struct Unit {
    size_t in;
    size_t out;
    char text[6];
};

Unit unit_at(const unsigned char* p, size_t left) {
    Unit u{};
    if (is_c1_at(p, left)) {
        u.in = 2;
        u.out = 6;
        std::memcpy(u.text, "\\u00", 4);
        u.text[4] = kHexDigits[p[1] >> 4];
        u.text[5] = kHexDigits[p[1] & 15];
        return u;
    }
    u.in = 1;
    if (is_control(p[0])) {
        u.out = 4;
        u.text[0] = '\\';
        u.text[1] = 'x';
        u.text[2] = kHexDigits[p[0] >> 4];
        u.text[3] = kHexDigits[p[0] & 15];
        return u;
    }
    u.out = 1;
    u.text[0] = static_cast<char>(p[0]);
    return u;
}

// Appends the n bytes at text, escaped or not, cutting only where a whole
// unit and a whole UTF-8 character end and marking the cut with "...".
bool append_units(char* out, size_t cap, const char* text, size_t n,
                  bool escape) {
    if (cap == 0) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const size_t room = cap - 1;
    size_t len = strnlen(out, room);
    if (!escape && n <= room - len) {
        std::memcpy(out + len, text, n);
        out[len + n] = '\0';
        return true;
    }
    // Where the text ends if "..." has to follow it.
    size_t cut_at = len + kCutLength <= room ? len : SIZE_MAX;
    for (size_t i = 0; i < n;) {
        Unit u;
        if (escape) {
            u = unit_at(bytes + i, n - i);
        } else {
            u = Unit{1, 1, {static_cast<char>(bytes[i])}};
        }
        if (room - len < u.out) {
            if (cut_at == SIZE_MAX) {
                // What came before leaves no room for the mark: it goes
                // over the end of that text, at the start of a character.
                if (room < kCutLength) {
                    out[len] = '\0';
                    return false;
                }
                cut_at = room - kCutLength;
                while (cut_at > 0 &&
                       is_utf8_continuation(
                           static_cast<unsigned char>(out[cut_at]))) {
                    cut_at--;
                }
            }
            std::memcpy(out + cut_at, kCut, kCutLength + 1);
            return false;
        }
        std::memcpy(out + len, u.text, u.out);
        len += u.out;
        i += u.in;
        const bool clean = i >= n || !is_utf8_continuation(bytes[i]);
        if (clean && len + kCutLength <= room) {
            cut_at = len;
        }
    }
    out[len] = '\0';
    return true;
}

}  // namespace

bool append_shown(char* out, size_t cap, const char* text, size_t n) {
    return append_units(out, cap, text, n, true);
}

const char* shown_text(const char* text, size_t len, char* out, size_t cap) {
    out[0] = '\0';
    append_shown(out, cap, text, len);
    return out;
}

bool append_plain(char* out, size_t cap, const char* text) {
    return append_units(out, cap, text, std::strlen(text), false);
}

bool append_vformat(char* out, size_t cap, const char* format, va_list args) {
    if (cap == 0) {
        return false;
    }
    const size_t len = strnlen(out, cap - 1);
    const int n = std::vsnprintf(out + len, cap - len, format, args);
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

Shown shown_n(const char* text, size_t n) {
    Shown s;
    s.text[0] = '\0';
    append_shown(s.text, sizeof s.text, text, n);
    return s;
}

}  // namespace netmgt
