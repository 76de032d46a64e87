#include "base/host_values.h"

#include <sys/random.h>
#include <time.h>

#include "base/deadline.h"

namespace netmgt {

uint32_t host_uptime_centiseconds(bool by_system_call) {
    timespec since_boot{};
    read_clock(CLOCK_BOOTTIME, by_system_call, &since_boot);
    uint64_t centiseconds = uint64_t(since_boot.tv_sec) * 100 +
                            uint64_t(since_boot.tv_nsec) / 10000000;
    return static_cast<uint32_t>(centiseconds);
}

uint64_t random_bits() {
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
        // Early in boot the pool may not be ready; the values only have to
        // be unlikely to repeat, so the clock will do.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        bits = static_cast<uint64_t>(now.tv_sec) * 1000000000u +
               static_cast<uint64_t>(now.tv_nsec);
    }
    return bits;
}

int32_t random_request_id() {
    const auto bits = static_cast<uint32_t>(random_bits()) & 0x7FFFFFFF;
    return bits != 0 ? static_cast<int32_t>(bits) : 1;
}

}  // namespace netmgt
