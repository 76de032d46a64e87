// Values the trap takes from the host at send time.
#ifndef NETMGT_HOST_VALUES_H
#define NETMGT_HOST_VALUES_H

#include <cstdint>

namespace netmgt {

// Time since boot in hundredths of a second, wrapping at 2^32 as TimeTicks do
// (by_system_call: see read_clock in base/deadline.h).
uint32_t host_uptime_centiseconds(bool by_system_call = false);

// 64 random bits, for values that only have to be unlikely to repeat.
uint64_t random_bits();

// A random request-id from 1 to 2^31 - 1.
int32_t random_request_id();

}  // namespace netmgt

#endif
