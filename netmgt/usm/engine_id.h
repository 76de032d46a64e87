// This host's SNMP engine, for SNMPv3 traps, where the sender is the
// authoritative engine.
#ifndef NETMGT_ENGINE_ID_H
#define NETMGT_ENGINE_ID_H

#include <cstddef>
#include <cstdint>

#include "base/problem.h"
#include "wire/object_id.h"

namespace netmgt {

inline constexpr size_t kLocalEngineIdLength = 21;

// The engine ID in RFC 3411's format: the enterprise number taken from
// enterprise (1.3.6.1.4.1.N...) with its top bit set, format 5 (octets),
// then 16 bytes of HMAC-SHA-256 keyed with the machine ID over a name of
// our own, as machine-id(5) asks: it differs between hosts, never changes
// on one, and does not put the machine ID itself on the wire.
Problem local_engine_id(const ObjectId& enterprise, uint8_t* out, size_t* len);

// The same from the 16 bytes of a machine ID.
Problem engine_id_of_machine(const ObjectId& enterprise,
                             const uint8_t machine_id[16], uint8_t* out,
                             size_t* len);

// snmpEngineBoots and snmpEngineTime of this host's engine: boots 1 and the
// seconds since 2025-01-01 by the system clock.  Every run, concurrent ones
// included, sends values that never go back (unless the clock is set back),
// so receivers never drop a trap as out of their time window, and nothing
// is kept between runs.  by_system_call as read_clock takes it.
void local_engine_time(bool by_system_call, int32_t* boots, int32_t* time);

}  // namespace netmgt

#endif
