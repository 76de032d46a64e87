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
    uint8_t community[kMaxCommunity];
    size_t community_len;
    int64_t timeout_ms;  // inform: between copies
    int32_t retries;     // inform: copies after the first
    bool acknowledge_any;
    bool has_enterprise;
    ObjectId enterprise;
    UsmSettings usm;  // version 3
    // Informs: the directory that keeps what a receiver did not
    // acknowledge ("~/" already replaced by the home directory), and the
    // most notifications it keeps per receiver (kDefaultSpoolLimit when
    // the file gives none).
    bool has_spool;
    char spool[kMaxPath];
    bool has_spool_limit;
    int32_t spool_limit;
};

// The settings that apply when no block gives any.
DestinationSettings default_settings();

// Clears every community, passphrase and key the settings hold.
void wipe_settings_secrets(DestinationSettings* settings);

}  // namespace netmgt

#endif
