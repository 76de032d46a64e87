// IPv4 addresses as dotted-decimal texts, read and written without the C
// library's formatting functions (a plain trap's run uses none of them).
#ifndef NETMGT_TEXT_IPV4_TEXT_H
#define NETMGT_TEXT_IPV4_TEXT_H

#include <cstddef>
#include <cstdint>

namespace netmgt {

// Reads a dotted quad as inet_pton(AF_INET) does: four decimal numbers of
// at most 255, without leading zeros, joined by dots and nothing else.
// The address goes to out in network byte order.
bool parse_ipv4(const char* text, uint8_t out[4]);

// Writes the digits of value at out; returns how many (at most 10).
size_t put_decimal(uint32_t value, char* out);

// Writes "a.b.c.d" and a NUL at out (16 bytes); returns its length.
size_t format_ipv4(const uint8_t address[4], char* out);

}  // namespace netmgt

#endif
