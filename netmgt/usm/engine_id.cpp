/*
 * Derives an SNMP engine ID for this host from its machine ID, and an engine time from the wall
 * clock. local_engine_id reads the machine ID and hands it to engine_id_of_machine, which uses it
 * as a MAC key, so the same machine and enterprise give the same ID after a restart with nothing
 * stored. local_engine_time likewise keeps no state: boots stays 1 and time counts seconds from a
 * fixed epoch.
 */
#include "usm/engine_id.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "base/deadline.h"
#include "netmgt.h"
#include "text/hex_text.h"
#include "usm/usm_crypto.h"

namespace netmgt {

namespace {

// 2025-01-01T00:00:00Z
constexpr int64_t kEngineEpoch = 1735689600;
// The MAC's message, without its NUL. Changing it changes every derived engine ID.
constexpr char kApplicationId[] = "netmgt-engine-id";  // 16 bytes

// The 16 bytes of a machine ID file: 32 lower-case hex digits.
bool read_machine_id(const char* path, UsmKey* key) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Room for the digits and a newline; 32 bytes are enough, as the newline may be absent.
    char text[33];
    const ssize_t got = read(fd, text, sizeof text);
    close(fd);
    if (got < 32) {
        return false;
    }
    if (!hex_bytes(text, 32, key->bytes)) {
        return false;
    }
    key->len = 16;
    return true;
}

}  // namespace

Problem engine_id_of_machine(const ObjectId& enterprise,
                             const uint8_t machine_id[16], uint8_t* out,
                             size_t* len) {
    // Index 6 is the arc after 1.3.6.1.4.1. It must stay below 2^31 because the top bit is needed
    // below.
    if (enterprise.count < 7 || enterprise.arcs[6] > 0x7FFFFFFF) {
        return failure(NETMGT_ERR_CONFIG,
                       "the enterprise number does not fit an engine ID: set "
                       "engine-id");
    }
    UsmKey key{};
    std::memcpy(key.bytes, machine_id, 16);
    key.len = 16;
    uint8_t mac[24];
    Problem p = auth_mac(AuthProtocol::sha256, key,
                         reinterpret_cast<const uint8_t*>(kApplicationId),
                         sizeof kApplicationId - 1, mac);
    // Wiped before the result is looked at, so the failure path leaves no key behind either.
    wipe(&key, sizeof key);
    if (!p.ok()) {
        return p;
    }
    // The top bit marks the SNMPv3 engine ID format: enterprise 99999 gives 80 01 86 9F.
    const uint32_t number = enterprise.arcs[6] | 0x80000000u;
    out[0] = static_cast<uint8_t>(number >> 24);
    out[1] = static_cast<uint8_t>(number >> 16);
    out[2] = static_cast<uint8_t>(number >> 8);
    out[3] = static_cast<uint8_t>(number);
    out[4] = 5;
    // Only the first 16 bytes of the MAC are used, so out needs room for 4 + 1 + 16 = 21 bytes.
    std::memcpy(out + 5, mac, 16);
    *len = kLocalEngineIdLength;
    return {};
}

Problem local_engine_id(const ObjectId& enterprise, uint8_t* out, size_t* len) {
    UsmKey machine{};
    if (!read_machine_id("/etc/machine-id", &machine) &&
        !read_machine_id("/var/lib/dbus/machine-id", &machine)) {
        return failure(NETMGT_ERR_CONFIG,
                       "no machine ID in /etc/machine-id to derive this "
                       "host's engine ID from: set engine-id");
    }
    const Problem p = engine_id_of_machine(enterprise, machine.bytes, out, len);
    wipe(&machine, sizeof machine);
    return p;
}

void local_engine_time(bool by_system_call, int32_t* boots, int32_t* time) {
    timespec now{};
    read_clock(CLOCK_REALTIME, by_system_call, &now);
    int64_t seconds = int64_t{now.tv_sec} - kEngineEpoch;
    // Engine time must lie in 0..2147483647: a clock set before 2025 gives 0, and one past the
    // upper end stays there.
    if (seconds < 0) {
        seconds = 0;
    }
    if (seconds > INT32_MAX) {
        seconds = INT32_MAX;
    }
    *boots = 1;
    *time = static_cast<int32_t>(seconds);
}

}  // namespace netmgt
