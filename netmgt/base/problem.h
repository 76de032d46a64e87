// What went wrong inside the library: the error code the C interface
// reports, a fixed text saying why, and the system errno behind it.
#ifndef NETMGT_PROBLEM_H
#define NETMGT_PROBLEM_H

#include <cstdint>

#include "netmgt.h"

namespace netmgt {

struct Problem {
    int32_t code = NETMGT_OK;
    const char* reason = nullptr;  // static text; null when code is NETMGT_OK
    int sys_errno = 0;

    bool ok() const { return code == NETMGT_OK; }
};

inline Problem failure(int32_t code, const char* reason, int sys_errno = 0) {
    return Problem{code, reason, sys_errno};
}

}  // namespace netmgt

#endif
