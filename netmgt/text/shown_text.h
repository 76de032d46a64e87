// Input as a message quotes it: on one line, and unable to drive the
// terminal.  Shared by the program and the library, so that both show the
// same bytes the same way.
#ifndef NETMGT_TEXT_SHOWN_TEXT_H
#define NETMGT_TEXT_SHOWN_TEXT_H

#include <cstddef>

#include "base/text_buffer.h"

namespace netmgt {

// Adds the n bytes at text to out: each byte below 0x20 and 0x7F as \xHH
// (lower-case hex), each C1 control character in UTF-8 (U+0080 to U+009F)
// as \u00HH, every other byte as it is.  A cut comes after a whole byte,
// escape or UTF-8 character; returns false then.
bool append_shown(TextBuffer* out, const char* text, size_t n);

// Writes the n bytes at text as shown into the array out; returns out.
template <size_t N>
const char* shown_into(char (&out)[N], const char* text, size_t n) {
    TextBuffer buffer(out);
    append_shown(&buffer, text, n);
    return out;
}

// A short text holding an input as shown, for formatting into a message.
struct Shown {
    char text[600];
};
Shown shown(const char* text);
Shown shown_n(const char* text, size_t n);

}  // namespace netmgt

#endif
