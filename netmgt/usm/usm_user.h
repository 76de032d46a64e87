// The SNMPv3 user a session sends as: names, protocols, the master keys and,
// for traps, this host's engine with the keys localized to it.  The keys
// live in secret storage (base/secret_memory.h) that the session provides.
#ifndef NETMGT_USM_USM_USER_H
#define NETMGT_USM_USM_USER_H

#include <cstddef>
#include <cstdint>

#include "base/problem.h"
#include "usm/usm_crypto.h"
#include "usm/usm_settings.h"
#include "wire/object_id.h"

namespace netmgt {

// The user's keys, in secret storage.
struct UsmKeys {
    UsmKey auth_ku;  // master keys, localized per engine; informs only
    UsmKey priv_ku;
    UsmKey auth_key;  // traps: localized to this host's engine
    UsmKey priv_key;
};

struct UsmUser {
    uint8_t name[kMaxUsmName];
    size_t name_len;
    uint8_t context[kMaxUsmName];
    size_t context_len;
    bool auth;
    AuthProtocol auth_protocol;
    bool priv;
    PrivProtocol priv_protocol;
    bool for_traps;
    bool has_engine_id;  // traps: this sender's; informs: the receiver's
    uint8_t engine_id[kMaxEngineId];
    size_t engine_id_len;
    UsmKeys* keys;
    uint64_t salt;         // RFC 3826's counter, from a random start
    uint32_t next_msg_id;  // msgIDs in sequence, from a random start
    // Debug lines: where each scopedPDU is copied before it is encrypted,
    // kMaxMessageSize bytes, and its length (null: nowhere).
    uint8_t* debug_plaintext;
    size_t* debug_plaintext_len;
};

// Turns the settings' passphrases into master keys (1 MiB of hashing each,
// done once when both passphrases and their hash are the same).  For traps
// the engine is this host's (the settings' engine-id, else one derived from
// enterprise), the keys are localized to it, and the master keys are wiped:
// traps need them no more.
Problem usm_user_prepare(const UsmSettings& settings, bool for_traps,
                         const ObjectId& enterprise, UsmKeys* keys,
                         UsmUser* out);

// Wipes the user's keys.
void usm_user_wipe(UsmUser* user);

uint8_t usm_level_flags(const UsmUser& user);
void usm_next_salt(UsmUser* user, uint8_t salt[8]);
int32_t usm_next_msg_id(UsmUser* user);

// What the largest message's bound needs (wire/message.h's MessageBound).
size_t usm_engine_id_bound(const UsmUser& user);
size_t usm_auth_params_len(const UsmUser& user);

// The localized keys of the user for an engine.
Problem usm_localize(const UsmUser& user, const uint8_t* engine_id,
                     size_t engine_id_len, UsmKey* auth_key, UsmKey* priv_key);

}  // namespace netmgt

#endif
