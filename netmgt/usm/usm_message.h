// One message of the User-based Security Model (RFC 3414): the scoped PDU,
// encrypted when the level asks for privacy, in a message authenticated
// when it asks for authentication.
#ifndef NETMGT_USM_USM_MESSAGE_H
#define NETMGT_USM_USM_MESSAGE_H

#include <cstddef>
#include <cstdint>

#include "base/problem.h"
#include "usm/usm_user.h"
#include "wire/message.h"

namespace netmgt {

// What one message carries besides its scoped PDU.
struct UsmEnvelope {
    const uint8_t* engine_id;
    size_t engine_id_len;
    int32_t boots;
    int32_t time;
    uint8_t flags;  // kMsgFlag*
    int32_t msg_id;
    const UsmKey* auth_key;  // with kMsgFlagAuth
    const UsmKey* priv_key;  // with kMsgFlagPriv
    const uint8_t* salt;     // with kMsgFlagPriv: 8 bytes
};

// Writes one message of the user into buf (cap bytes).  scratch holds
// kMaxMessageSize bytes for the plaintext scoped PDU, which is wiped after.
Problem usm_encode(const UsmUser& user, const UsmEnvelope& e,
                   const ScopedPduFields& fields, uint8_t* scratch,
                   uint8_t* buf, size_t cap, size_t* len);

// A trap from this host's engine; clock_by_system_call as read_clock takes
// it.
Problem usm_encode_trap(UsmUser* user, const PduFields& pdu,
                        bool clock_by_system_call, uint8_t* scratch,
                        uint8_t* buf, size_t cap, size_t* len);

}  // namespace netmgt

#endif
