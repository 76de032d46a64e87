/*
 * Builds outgoing SNMPv3 messages of the User-based Security Model. The scoped PDU is first
 * written to scratch, then a message is framed in buf, the PDU is encrypted or copied into its
 * place there, and the digest is computed last. Traps come in through usm_encode_trap, which fills
 * the envelope from this host's engine and hands it to usm_encode. Both scratch and buf belong to
 * the caller.
 */
#include "usm/usm_message.h"

#include <cstring>

#include "base/secret_memory.h"
#include "netmgt.h"
#include "usm/engine_id.h"

namespace netmgt {

namespace {

Problem too_big() {
    return failure(NETMGT_ERR_TOO_BIG, "the message does not fit");
}

}  // namespace

Problem usm_encode(const UsmUser& user, const UsmEnvelope& e,
                   const ScopedPduFields& fields, uint8_t* scratch,
                   uint8_t* buf, size_t cap, size_t* len) {
    const bool encrypted = (e.flags & kMsgFlagPriv) != 0;
    const bool authenticated = (e.flags & kMsgFlagAuth) != 0;
    BerWriter w = ber_writer(scratch, kMaxMessageSize);
    put_scoped_pdu(&w, fields);
    if (w.overflow) {
        return too_big();
    }
    // put_v3_message needs this length to frame the message, so the PDU is written before what
    // surrounds it.
    const size_t scoped_len = w.len;
    if (user.debug_plaintext != nullptr) {
        std::memcpy(user.debug_plaintext, scratch, scoped_len);
        *user.debug_plaintext_len = scoped_len;
    }
    V3Header h{};
    h.msg_id = e.msg_id;
    h.max_size = static_cast<int32_t>(kMaxMessageSize);
    h.flags = e.flags;
    h.engine_id = e.engine_id;
    h.engine_id_len = e.engine_id_len;
    h.engine_boots = e.boots;
    h.engine_time = e.time;
    // An empty engine ID marks a discovery message, which by RFC 3414 carries no user name either.
    h.user = e.engine_id_len == 0 ? nullptr : user.name;
    h.user_len = e.engine_id_len == 0 ? 0 : user.name_len;
    h.auth_params_len = authenticated ? auth_mac_size(user.auth_protocol) : 0;
    h.priv_params = encrypted ? e.salt : nullptr;
    h.priv_params_len = encrypted ? 8 : 0;
    w = ber_writer(buf, cap);
    size_t data_at = 0;
    size_t auth_at = 0;
    put_v3_message(&w, h, scoped_len, encrypted, &data_at, &auth_at);
    if (w.overflow) {
        wipe(scratch, scoped_len);
        return too_big();
    }
    Problem p;
    if (encrypted) {
        p = aes_cfb_encrypt(user.priv_protocol, *e.priv_key,
                            static_cast<uint32_t>(e.boots),
                            static_cast<uint32_t>(e.time), e.salt, scratch,
                            scoped_len, buf + data_at);
    } else {
        std::memcpy(buf + data_at, scratch, scoped_len);
    }
    wipe(scratch, scoped_len);
    // The digest covers the ciphertext, so it comes after encryption; it is then stored at
    // auth_at, inside the bytes it covers.
    if (p.ok() && authenticated) {
        p = auth_mac(user.auth_protocol, *e.auth_key, buf, w.len,
                     buf + auth_at);
    }
    *len = w.len;
    return p;
}

Problem usm_encode_trap(UsmUser* user, const PduFields& pdu,
                        bool clock_by_system_call, uint8_t* scratch,
                        uint8_t* buf, size_t cap, size_t* len) {
    uint8_t salt[8];
    usm_next_salt(user, salt);
    UsmEnvelope e{};
    e.engine_id = user->engine_id;
    e.engine_id_len = user->engine_id_len;
    // The sender of a trap is the authoritative engine, so boots and time are this host's own.
    local_engine_time(clock_by_system_call, &e.boots, &e.time);
    e.flags = usm_level_flags(*user);
    e.msg_id = usm_next_msg_id(user);
    e.auth_key = &user->keys->auth_key;
    e.priv_key = &user->keys->priv_key;
    e.salt = salt;
    const ScopedPduFields fields{user->engine_id, user->engine_id_len,
                                 user->context, user->context_len, pdu};
    return usm_encode(*user, e, fields, scratch, buf, cap, len);
}

}  // namespace netmgt
