// Numbers in value texts.  A text that is not a well-formed number reads as
// the leading number it has, or as 0; only a number too large for 32 bits
// is refused (false), so nothing is ever wrapped or clipped.
#ifndef SENDTRAP_VALUE_TEXT_H
#define SENDTRAP_VALUE_TEXT_H

#include <cstdint>

// White space, an optional sign, then decimal digits up to the first other
// byte.  False when the number lies outside [min, max].
bool read_decimal(const char* text, int64_t min, int64_t max, int64_t* value);

// White space, an optional sign, an optional 0x or 0X, then hexadecimal
// digits.  A minus sign negates within 32 bits.  False when the number
// needs more than 32 bits.
bool read_hex(const char* text, uint32_t* value);

// The leading floating-point number of the text, or 0.0.  False when a
// finite number lies beyond the range of a float.
bool read_float(const char* text, float* value);

// The 32-bit pattern of integer texts: from -2^31 to 2^32 - 1.
inline constexpr int64_t kMinInteger32 = INT32_MIN;
inline constexpr int64_t kMaxInteger32 = UINT32_MAX;

#endif
