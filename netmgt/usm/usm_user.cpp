/*
 * Turns configured SNMPv3 settings into the user a session sends as, and supplies the values that
 * change with each message. usm_user_prepare makes master keys from the secrets; for traps it
 * localizes and wipes them at once, while for informs they stay so that usm_localize can be run
 * for a receiver's engine. The salt and the message ID are counters kept in the user, so taking
 * one changes it.
 */
#include "usm/usm_user.h"

#include <cstring>

#include "base/host_values.h"
#include "base/secret_memory.h"
#include "usm/engine_id.h"
#include "wire/snmp_constants.h"

namespace netmgt {

namespace {

Problem secret_to_key(AuthProtocol protocol, const UsmSecret& secret,
                      UsmKey* ku) {
    if (secret.is_key) {
        std::memcpy(ku->bytes, secret.bytes, secret.len);
        ku->len = secret.len;
        return {};
    }
    return password_to_key(protocol, secret.bytes, secret.len, ku);
}

bool same_secret(const UsmSecret& a, const UsmSecret& b) {
    // is_key is compared too: the same bytes stand for different keys as a passphrase and as a
    // finished key.
    return a.is_key == b.is_key && a.len == b.len &&
           std::memcmp(a.bytes, b.bytes, a.len) == 0;
}

// Both master keys; a privacy passphrase equal to the authentication one
// gives the same key (both are hashed with the authentication hash), so
// it is derived once.
Problem derive_master_keys(const UsmSettings& settings, UsmKeys* keys) {
    if (!settings.has_auth) {
        return {};
    }
    Problem p =
        secret_to_key(settings.auth, settings.auth_secret, &keys->auth_ku);
    if (!p.ok() || !settings.has_priv) {
        return p;
    }
    if (same_secret(settings.auth_secret, settings.priv_secret)) {
        keys->priv_ku = keys->auth_ku;
        return {};
    }
    return secret_to_key(settings.auth, settings.priv_secret, &keys->priv_ku);
}

}  // namespace

Problem usm_localize(const UsmUser& user, const uint8_t* engine_id,
                     size_t engine_id_len, UsmKey* auth_key, UsmKey* priv_key) {
    // Without authentication nothing is localized and both outputs keep what they held, whatever
    // user.priv says.
    if (!user.auth) {
        return {};
    }
    Problem p = localize_key(user.auth_protocol, user.keys->auth_ku, engine_id,
                             engine_id_len, auth_key);
    if (p.ok() && user.priv) {
        p = localize_priv_key(user.auth_protocol, user.priv_protocol,
                              user.keys->priv_ku, engine_id, engine_id_len,
                              priv_key);
    }
    return p;
}

Problem usm_user_prepare(const UsmSettings& settings, bool for_traps,
                         const ObjectId& enterprise, UsmKeys* keys,
                         UsmUser* out) {
    UsmUser& u = *out;
    std::memcpy(u.name, settings.user, settings.user_len);
    u.name_len = settings.user_len;
    std::memcpy(u.context, settings.context, settings.context_len);
    u.context_len = settings.context_len;
    u.auth = settings.has_auth;
    u.auth_protocol = settings.auth;
    u.priv = settings.has_priv;
    u.priv_protocol = settings.priv;
    u.for_traps = for_traps;
    // Set before anything can fail: usm_localize reads the master keys through it and
    // usm_user_wipe clears them through it.
    u.keys = keys;
    u.salt = random_bits();
    u.next_msg_id = static_cast<uint32_t>(random_request_id());
    u.has_engine_id = false;
    Problem p = derive_master_keys(settings, keys);
    // A configured engine ID wins; failing that, traps derive this host's and informs leave
    // has_engine_id false.
    if (p.ok() && settings.has_engine_id) {
        std::memcpy(u.engine_id, settings.engine_id, settings.engine_id_len);
        u.engine_id_len = settings.engine_id_len;
        u.has_engine_id = true;
    } else if (p.ok() && for_traps) {
        p = local_engine_id(enterprise, u.engine_id, &u.engine_id_len);
        u.has_engine_id = p.ok();
    }
    if (p.ok() && for_traps) {
        p = usm_localize(u, u.engine_id, u.engine_id_len, &keys->auth_key,
                         &keys->priv_key);
        // Wiped even when localizing failed. From here on usm_localize has no master key to work
        // from for a trap user.
        wipe(&keys->auth_ku, sizeof keys->auth_ku);
        wipe(&keys->priv_ku, sizeof keys->priv_ku);
    }
    if (!p.ok()) {
        usm_user_wipe(out);
    }
    return p;
}

void usm_user_wipe(UsmUser* user) {
    if (user->keys != nullptr) {
        wipe(user->keys, sizeof *user->keys);
    }
}

uint8_t usm_level_flags(const UsmUser& user) {
    return static_cast<uint8_t>((user.auth ? kMsgFlagAuth : 0) |
                                (user.priv ? kMsgFlagPriv : 0));
}

void usm_next_salt(UsmUser* user, uint8_t salt[8]) {
    // The old value is used and the counter moves on, so no salt repeats until 64 bits wrap. The
    // high byte goes first: 0x0102 ends in 01 02.
    const uint64_t v = user->salt++;
    for (int i = 0; i < 8; i++) {
        salt[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    }
}

int32_t usm_next_msg_id(UsmUser* user) {
    // Stays within 1 to 2147483647: 0x7FFFFFFF plus one masks to 0, which becomes 1.
    user->next_msg_id = (user->next_msg_id + 1) & 0x7FFFFFFFu;
    if (user->next_msg_id == 0) {
        user->next_msg_id = 1;
    }
    return static_cast<int32_t>(user->next_msg_id);
}

size_t usm_engine_id_bound(const UsmUser& user) {
    // An engine ID not yet known counts at its maximum, so the bound still holds once it is.
    return user.has_engine_id ? user.engine_id_len : kMaxEngineId;
}

size_t usm_auth_params_len(const UsmUser& user) {
    return user.auth ? auth_mac_size(user.auth_protocol) : 0;
}

}  // namespace netmgt
