// What the configuration says about one destination: how it is notified,
// with which community or SNMPv3 user, and where unacknowledged informs
// are kept.
#ifndef NETMGT_CONFIG_SETTINGS_H
#define NETMGT_CONFIG_SETTINGS_H

#include <cstddef>
#include <cstdint>

#include "usm/usm_settings.h"
#include "wire/object_id.h"
#include "wire/protocol.h"

namespace netmgt {

inline constexpr size_t kMaxPath = 4096;
inline constexpr int32_t kDefaultSpoolLimit = 10000;

struct DestinationSettings {
    Notify notify;
    SnmpVersion version;
    bool has_community;
    bool acknowledge_any;
    bool has_enterprise;
    bool has_spool;
    bool has_spool_limit;
    int32_t retries;     // inform: copies after the first
    int64_t timeout_ms;  // inform: between copies
    // Informs: the most notifications the spool keeps per receiver
    // (kDefaultSpoolLimit when the file gives none).
    int32_t spool_limit;
    int32_t debug_level;  // 0, or 1 or 2 for debug lines
    size_t community_len;
    uint8_t community[kMaxCommunity];
    ObjectId enterprise;
    UsmSettings usm;  // version 3
    // Informs: the directory that keeps what a receiver did not
    // acknowledge ("~/" already replaced by the home directory).
    char spool[kMaxPath];
};

// The settings that apply when no block gives any.
constexpr DestinationSettings default_settings() {
    DestinationSettings s{};
    s.notify = Notify::trap;
    s.version = SnmpVersion::v2c;
    s.timeout_ms = 1000;
    s.retries = 5;
    s.spool_limit = kDefaultSpoolLimit;
    return s;
}

// The same, as one constant for a destination without a configuration file.
inline constexpr DestinationSettings kDefaultSettings = default_settings();

// Clears every community, passphrase and key the settings hold.
void wipe_settings_secrets(DestinationSettings* settings);

}  // namespace netmgt

#endif
