// Input as the library's messages show it.
#ifndef NETMGT_SHOWN_TEXT_H
#define NETMGT_SHOWN_TEXT_H

#include <cstdarg>
#include <cstddef>

namespace netmgt {

// Appends the n bytes at text to the NUL-terminated text in out (cap bytes
// in all), each byte below 0x20 and 0x7F as \xHH so that a message stays
// one line and cannot drive a terminal; every other byte as it is.  What
// does not fit is cut and the result ends in "..."; returns false then.
bool append_shown(char* out, size_t cap, const char* text, size_t n);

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
