// Decimal texts read as floats exactly as strtof reads them, for the
// common form only: white space, a sign, decimal digits with an optional
// point, an optional exponent.  The C library's strtof costs a one-process
// trap that sends a float three more page faults (bench/run, row 1); this
// reads the usual values with a few lines of integer arithmetic, and says when
// a text is of another form (hexadecimal, infinity, NaN, no digits) or beyond
// what it rounds exactly, so that strtof reads it instead.
#ifndef SENDTRAP_DECIMAL_FLOAT_H
#define SENDTRAP_DECIMAL_FLOAT_H

#include <cstdint>

enum class DecimalFloat {
    value,         // *out holds what strtof gives
    out_of_range,  // strtof overflows to infinity (ERANGE)
    other,         // read it with strtof
};

DecimalFloat read_decimal_float(const char* text, float* out);

#endif
