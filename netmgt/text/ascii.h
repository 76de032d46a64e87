// ASCII letters in words the library compares without regard to case.
#ifndef NETMGT_TEXT_ASCII_H
#define NETMGT_TEXT_ASCII_H

#include <cstddef>

namespace netmgt {

// Whether the n bytes at a and at b are equal, ASCII letters compared
// without regard to case.  Reads no further than the first difference (so
// a shorter NUL-terminated text stops it) and never past n bytes: nothing
// after them, such as a passphrase on the same line, is touched or copied,
// as the C library's vectorised strncasecmp may do on its stack.
bool equal_nocase(const char* a, const char* b, size_t n);

}  // namespace netmgt

#endif
