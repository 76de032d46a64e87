// What went wrong inside the library: the error code the C interface
// reports, a text saying why, and the system errno behind it.
//
// The reason is either a fixed text or a text in a buffer that the caller
// handed to the failing function (a Config's error, a delivery's failure
// text): it lives as long as that buffer, and the caller, which owns it,
// copies it into its error record before reusing the buffer.
#ifndef NETMGT_PROBLEM_H
#define NETMGT_PROBLEM_H

#include <cstdint>

#include "netmgt.h"

namespace netmgt {

struct Problem {
    int32_t code = NETMGT_OK;
    const char* reason = nullptr;  // null when code is NETMGT_OK
    int sys_errno = 0;

    bool ok() const { return code == NETMGT_OK; }
};

inline Problem failure(int32_t code, const char* reason, int sys_errno = 0) {
    return Problem{code, reason, sys_errno};
}

}  // namespace netmgt

#endif
