// Input as a message quotes it: on one line, and unable to drive the
// terminal.  Shared by the program and the library, so that both show the
// same bytes the same way.
#ifndef NETMGT_TEXT_SHOWN_TEXT_H
#define NETMGT_TEXT_SHOWN_TEXT_H

#include <cstdarg>
#include <cstddef>

namespace netmgt {

// Appends the n bytes at text to the NUL-terminated text in out (cap bytes
// in all): each byte below 0x20 and 0x7F as \xHH (lower-case hex), each C1
// control character in UTF-8 (U+0080 to U+009F) as \u00HH, every other byte
// as it is.  When that does not fit, the text is cut after a whole byte,
// escape or UTF-8 character and ends in "..."; returns false then.
bool append_shown(char* out, size_t cap, const char* text, size_t n);

// Writes the len bytes at text into out (cap bytes, at least 4) as above,
// as a text of its own; returns out.
const char* shown_text(const char* text, size_t len, char* out, size_t cap);

// Appends a plain text of our own (no escaping), with the same cut rule.
bool append_plain(char* out, size_t cap, const char* text);

// Appends a formatted text of our own, with the same cut rule; inputs go
// into it through shown() first.
__attribute__((format(printf, 3, 0))) bool append_vformat(char* out, size_t cap,
                                                          const char* format,
                                                          va_list args);
__attribute__((format(printf, 3, 4))) bool append_format(char* out, size_t cap,
                                                         const char* format,
                                                         ...);

// A short text holding an input as shown, for formatting into a message.
struct Shown {
    char text[600];
};
Shown shown(const char* text);
Shown shown_n(const char* text, size_t n);

}  // namespace netmgt

#endif
