/*
 * Turns a caller's timeval into bounded milliseconds, those into a point on the monotonic clock,
 * and milliseconds back into a timespec or text. Negative durations count as zero and long ones
 * are capped, so adding the current time cannot overflow. A Deadline holds an absolute time, so it
 * can be read again after each wait without stretching the total.
 */
#include "base/deadline.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace netmgt {

namespace {

// Far enough to never come, near enough that adding "now" cannot overflow.
constexpr int64_t kLongestMs = INT64_MAX / 4;

int64_t saturated_sum(int64_t a, int64_t b) {
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) {
        return a < 0 ? INT64_MIN : INT64_MAX;
    }
    return sum;
}

}  // namespace

int64_t timeout_milliseconds(const timeval& timeout) {
    int64_t seconds_ms;
    if (__builtin_mul_overflow(int64_t{timeout.tv_sec}, int64_t{1000},
                               &seconds_ms)) {
        seconds_ms = timeout.tv_sec < 0 ? INT64_MIN : INT64_MAX;
    }
    // Whole milliseconds only: 1 s and 1999 us give 1001.
    const int64_t ms =
        saturated_sum(seconds_ms, int64_t{timeout.tv_usec} / 1000);
    if (ms < 0) {
        return 0;
    }
    return ms > kLongestMs ? kLongestMs : ms;
}

void read_clock(clockid_t clock, bool by_system_call, timespec* out) {
    if (by_system_call) {
        syscall(SYS_clock_gettime, clock, out);
    } else {
        clock_gettime(clock, out);
    }
}

int64_t monotonic_ms(bool by_system_call) {
    timespec now;
    read_clock(CLOCK_MONOTONIC, by_system_call, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

Deadline deadline_after(int64_t ms, bool by_system_call) {
    if (ms > kLongestMs) {
        ms = kLongestMs;
    }
    return Deadline{monotonic_ms(by_system_call) + (ms > 0 ? ms : 0)};
}

// Negative once the deadline has passed; timespec_of_ms turns that into zero.
int64_t remaining_ms(Deadline deadline) {
    return deadline.at_ms - monotonic_ms();
}

Deadline earlier(Deadline a, Deadline b) { return a.at_ms < b.at_ms ? a : b; }

timespec timespec_of_ms(int64_t ms) {
    if (ms < 0) {
        ms = 0;
    }
    return timespec{static_cast<time_t>(ms / 1000),
                    static_cast<long>(ms % 1000) * 1000000};
}

void format_seconds(int64_t ms, TextBuffer* out) {
    const int64_t whole = ms / 1000;
    int64_t fraction = ms % 1000;
    if (fraction == 0) {
        out->append_format("%lld s", static_cast<long long>(whole));
        return;
    }
    int digits = 3;
    // Drops trailing zeros but keeps the width: 1050 ms leaves 5 with two digits, printed as "1.05
    // s". A zero fraction would never end the loop, hence the return above.
    while (fraction % 10 == 0) {
        fraction /= 10;
        digits--;
    }
    out->append_format("%lld.%0*lld s", static_cast<long long>(whole), digits,
                       static_cast<long long>(fraction));
}

}  // namespace netmgt
