// Input as a message quotes it: on one line, and unable to drive the
// terminal.
#ifndef SENDTRAP_SHOWN_TEXT_H
#define SENDTRAP_SHOWN_TEXT_H

#include <cstddef>

// Writes the len bytes at text into out (cap bytes, at least 4) as a
// NUL-terminated text: each byte below 0x20 and the byte 0x7F as \xHH in
// lower-case hex, every other byte as it is.  When that does not fit, out
// holds the longest part that does, followed by "...": the part ends
// before an escape, never inside one, and before a UTF-8 character, never
// inside one.  Returns out.
const char* shown_text(const char* text, size_t len, char* out, size_t cap);

#endif
