// An SNMPv3 user as the configuration gives it: the name, the protocols and
// their secrets, the context and, where given, the engine ID.
#ifndef NETMGT_USM_USM_SETTINGS_H
#define NETMGT_USM_USM_SETTINGS_H

#include <cstddef>
#include <cstdint>

#include "usm/usm_protocols.h"
#include "wire/protocol.h"

namespace netmgt {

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

}  // namespace netmgt

#endif
