// Hexadecimal digits in texts: URI %-escapes, keys and engine IDs in the
// configuration file, the machine ID.
#ifndef NETMGT_HEX_TEXT_H
#define NETMGT_HEX_TEXT_H

#include <cstddef>
#include <cstdint>

namespace netmgt {

// The value of a hexadecimal digit of either case, else -1.
int hex_digit(char c);

// The n digits at text as n / 2 bytes into out; false when n is odd or
// any of them is not a hexadecimal digit.
bool hex_bytes(const char* text, size_t n, uint8_t* out);

}  // namespace netmgt

#endif
