// SNMPv3 messages of the User-based Security Model (RFC 3414) for one
// destination: the user's keys, traps from this host's engine, and the
// exchange with each receiver of an inform: discovery of its engine ID,
// then of its boots and time, then the inform itself.
#ifndef NETMGT_USM_SESSION_H
#define NETMGT_USM_SESSION_H

#include <cstddef>
#include <cstdint>

#include "base/problem.h"
#include "usm/usm_crypto.h"
#include "usm/usm_settings.h"
#include "wire/message.h"
#include "wire/notification.h"
#include "wire/object_id.h"

namespace netmgt {

struct UsmSession {
    uint8_t user[kMaxUsmName];
    size_t user_len;
    uint8_t context[kMaxUsmName];
    size_t context_len;
    bool auth;
    AuthProtocol auth_protocol;
    bool priv;
    PrivProtocol priv_protocol;
    UsmKey auth_ku;  // master keys, localized per engine
    UsmKey priv_ku;
    bool has_engine_id;  // traps: this sender's; informs: the receiver's
    uint8_t engine_id[kMaxEngineId];
    size_t engine_id_len;
    UsmKey auth_key;  // localized to engine_id, for traps
    UsmKey priv_key;
    uint64_t salt;  // RFC 3826's counter, from a random start
};

// Loads libcrypto and turns the settings' passphrases into master keys
// (1 MiB of hashing each).  For traps, the engine is this host's: the
// settings' engine-id, else one derived from enterprise.
Problem usm_prepare(const UsmSettings& settings, bool for_traps,
                    const ObjectId& enterprise, UsmSession* s);

// Clears every key the session holds.
void usm_wipe(UsmSession* s);

// The longest SNMPv3 message overhead: what MessageBound needs.
size_t usm_engine_id_bound(const UsmSession& s, bool for_traps);
size_t usm_auth_params_len(const UsmSession& s);

// What one message carries besides its scoped PDU.
struct UsmEnvelope {
    const uint8_t* engine_id;
    size_t engine_id_len;
    int32_t boots;
    int32_t time;
    const uint8_t* user;
    size_t user_len;
    uint8_t flags;  // kMsgFlag*
    int32_t msg_id;
    const UsmKey* auth_key;  // with kMsgFlagAuth
    const UsmKey* priv_key;  // with kMsgFlagPriv
    const uint8_t* salt;     // with kMsgFlagPriv: 8 bytes
};

// Writes one message: the scoped PDU, encrypted with kMsgFlagPriv, and the
// whole message authenticated with kMsgFlagAuth.
Problem usm_encode(const UsmSession& s, const UsmEnvelope& e,
                   const ScopedPduFields& fields, uint8_t* buf, size_t cap,
                   size_t* len);

// A trap from this host's engine.
Problem usm_encode_trap(UsmSession* s, const Notification& n,
                        int32_t request_id, uint32_t uptime, uint8_t* buf,
                        size_t cap, size_t* len);

// One receiver's side of an inform.
struct UsmPeer {
    enum class Step : uint8_t { discover, synchronize, inform } step;
    uint8_t engine_id[kMaxEngineId];
    size_t engine_id_len;
    int32_t boots;  // as the receiver last told them
    int32_t time;
    int64_t learned_ms;  // on the monotonic clock
    int32_t resyncs;
    UsmKey auth_key;
    UsmKey priv_key;
    // Every copy of one step is the same message.
    int32_t msg_id;
    int32_t request_id;
    int32_t sent_boots;
    int32_t sent_time;
    uint8_t salt[8];
};

void usm_peer_start(UsmSession* s, UsmPeer* p);
void usm_peer_wipe(UsmPeer* p);

// The message of the peer's current step; copies of a step are the same.
Problem usm_encode_request(UsmSession* s, UsmPeer* p, const Notification& n,
                           int32_t request_id, uint32_t uptime, uint8_t* buf,
                           size_t cap, size_t* len);

enum class UsmReply : uint8_t {
    ignored,       // not the answer to the step's message
    next_step,     // the step is done: send the next one now
    acknowledged,  // the inform's Response
    failed,        // the cause says why
};

// Why a receiver refused the inform: the Response's error-status, or the
// usmStats counter its Report names.
enum class UsmCause : uint8_t {
    error_status,
    unknown_engine_id,
    unknown_user,
    wrong_digest,
    security_level,
    decryption,
};

// Judges a datagram from the peer's address; d may be changed (it is
// decrypted and checked in place).  On failed, *cause says why and, for
// error_status, *error_status holds it.
UsmReply usm_accept_reply(UsmSession* s, UsmPeer* p, uint8_t* d, size_t n,
                          UsmCause* cause, int32_t* error_status);

}  // namespace netmgt

#endif
