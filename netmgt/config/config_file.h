// The configuration file: named destinations with their receivers, how
// each is notified, and settings for every other destination text.
//
// Searched at the start of a trap: $NETMGT_CONFIG if set (set and empty:
// no file), else ~/.config/netmgt/netmgt.conf if it exists, else
// /etc/netmgt/netmgt.conf if it exists.  Lines hold a keyword and its
// value: the rest of the line, or a "quoted" text with \" and \\ inside;
// '#' at the start of a line or after a blank starts a comment.
#ifndef NETMGT_CONFIG_FILE_H
#define NETMGT_CONFIG_FILE_H

#include <cstddef>
#include <cstdint>

#include "wire/object_id.h"
#include "base/problem.h"
#include "usm/usm_protocols.h"

namespace netmgt {

inline constexpr size_t kMaxAddresses = 16;
inline constexpr size_t kMaxAddressText = 512;
inline constexpr size_t kMaxSecret = 255;
inline constexpr size_t kMaxUsmName = 32;  // userName, contextName
inline constexpr size_t kMaxEngineId = 32;

enum class Notify : uint8_t { trap, inform };
enum class SnmpVersion : uint8_t { v1, v2c, v3 };

// The version field of a message: 0 for SNMPv1, 1 for SNMPv2c, 3.
inline int32_t message_version(SnmpVersion v) {
    return v == SnmpVersion::v1 ? 0 : v == SnmpVersion::v2c ? 1 : 3;
}

// A passphrase, or the master key Ku written as "key:0x...".
struct UsmSecret {
    bool is_key;
    uint8_t bytes[kMaxSecret];
    size_t len;
};

struct UsmSettings {
    uint8_t user[kMaxUsmName];
    size_t user_len;
    bool has_auth;
    AuthProtocol auth;
    UsmSecret auth_secret;
    bool has_priv;
    PrivProtocol priv;
    UsmSecret priv_secret;
    uint8_t context[kMaxUsmName];
    size_t context_len;
    bool has_engine_id;
    uint8_t engine_id[kMaxEngineId];
    size_t engine_id_len;
};

struct DestinationSettings {
    Notify notify;
    SnmpVersion version;
    bool has_community;
    uint8_t community[255];
    size_t community_len;
    int64_t timeout_ms;  // inform: between copies
    int32_t retries;     // inform: copies after the first
    bool acknowledge_any;
    bool has_enterprise;
    ObjectId enterprise;
    UsmSettings usm;  // version 3
};

struct DestinationBlock {
    DestinationSettings settings;
    size_t address_count;
    char addresses[kMaxAddresses][kMaxAddressText];
};

struct Config {
    bool present;  // a file was read
    char path[4096];
    bool has_enterprise;  // set before the first block, for every block
    ObjectId enterprise;
    bool found;  // the destination text is a name in the file
    DestinationBlock named;
    bool has_star;  // settings for every other destination text
    DestinationBlock star;
    char error[1024];  // a problem's reason points here
};

// The settings that apply when no block gives any.
DestinationSettings default_settings();

// The settings for the destination the file was read for: its block's,
// else the "*" block's, else the defaults.
DestinationSettings chosen_settings(const Config& config);

// The enterprise identifier E under those settings: theirs, else the one
// before the file's first block, else the one the library was built with.
ObjectId chosen_enterprise(const Config& config,
                           const DestinationSettings& settings);

// Finds and reads the file; name is the destination text, matched against
// the blocks' names.  Problems have code NETMGT_ERR_CONFIG and a one-line
// reason naming the file and line; no secret is ever shown.
Problem load_config(const char* name, Config* out);

// Reads the file at path, as load_config does once it has found it.
Problem read_config_file(const char* path, const char* name, Config* out);

// Clears every community, passphrase and key the configuration holds.
void wipe_config_secrets(Config* config);
void wipe_settings_secrets(DestinationSettings* settings);

}  // namespace netmgt

#endif
