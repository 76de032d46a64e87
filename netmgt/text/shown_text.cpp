#include "text/shown_text.h"

#include <cstring>

namespace netmgt {

namespace {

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

}  // namespace

bool append_shown(TextBuffer* out, const char* text, size_t n) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < n;) {
        const Unit u = unit_at(bytes + i, n - i);
        i += u.in;
        const bool ends = i >= n || !is_utf8_continuation(bytes[i]);
        if (!out->append_unit(u.text, u.out, ends)) {
            return false;
        }
    }
    return true;
}

Shown shown(const char* text) {
    Shown s;
    TextBuffer out(s.text);
    if (text != nullptr) {
        append_shown(&out, text, std::strlen(text));
    }
    return s;
}

Shown shown_n(const char* text, size_t n) {
    Shown s;
    TextBuffer out(s.text);
    append_shown(&out, text, n);
    return s;
}

}  // namespace netmgt
