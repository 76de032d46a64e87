// Time-outs as callers give them and the deadlines they set.  Every
// conversion saturates: a caller's {LONG_MAX, 0} ("wait for ever") waits
// as long as it says instead of wrapping into the past.
#ifndef NETMGT_DEADLINE_H
#define NETMGT_DEADLINE_H

#include <sys/time.h>
#include <time.h>

#include <cstdint>

#include "base/text_buffer.h"

namespace netmgt {

// Milliseconds of a caller's time-out: 0 for a negative one; a time-out too
// long to count stays the longest one (hundreds of millions of years).
int64_t timeout_milliseconds(const timeval& timeout);

// A point on the monotonic clock, in milliseconds.
struct Deadline {
    int64_t at_ms;
};

// Reads a clock.  The C library reads clocks from the kernel's shared
// pages (vDSO), which costs nothing per call once those pages are mapped
// in, but mapping them in costs a process that reads a clock once or twice
// more than a system call does: by_system_call asks for the call.
void read_clock(clockid_t clock, bool by_system_call, timespec* out);

int64_t monotonic_ms(bool by_system_call = false);
Deadline deadline_after(int64_t ms, bool by_system_call = false);
// What is left until the deadline; 0 or less once it has passed.
int64_t remaining_ms(Deadline deadline);
Deadline earlier(Deadline a, Deadline b);

timespec timespec_of_ms(int64_t ms);

// Adds "30 s", "2.5 s", "0.25 s" to out: a duration as messages show it.
void format_seconds(int64_t ms, TextBuffer* out);

}  // namespace netmgt

#endif
