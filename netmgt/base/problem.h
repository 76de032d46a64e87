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

namespace netmgt {

// The code of success, the C interface's NETMGT_OK; base lies below that
// interface and does not include it (views_agree.cpp checks the value).
inline constexpr int32_t kNoProblem = 0;

struct Problem {
    int32_t code = kNoProblem;
    const char* reason = nullptr;  // null when code is kNoProblem
    int sys_errno = 0;

    bool ok() const { return code == kNoProblem; }
};

inline Problem failure(int32_t code, const char* reason, int sys_errno = 0) {
    return Problem{code, reason, sys_errno};
}

}  // namespace netmgt

#endif
