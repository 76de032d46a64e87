// SNMP messages around a notification, described once: each layer's size
// is computed from the same fields its writer writes, lengths are written
// before their contents, and the largest message a receiver can get comes
// from the same code.  Pure: no I/O, no globals.
//
//   SNMPv1   SEQUENCE { 0, community, Trap-PDU }                  (RFC 1157)
//   SNMPv2c  SEQUENCE { 1, community, SNMPv2-Trap/InformRequest } (RFC 3416)
//   SNMPv3   SEQUENCE { 3, HeaderData, USM parameters, ScopedPDU or its
//            encryption }                                (RFC 3412, 3414)
#ifndef NETMGT_MESSAGE_H
#define NETMGT_MESSAGE_H

#include <cstddef>
#include <cstdint>

#include "wire/ber.h"
#include "wire/notification.h"
#include "wire/object_id.h"
#include "wire/snmp_constants.h"

namespace netmgt {

// The PDU and its variable fields.
struct PduFields {
    uint8_t tag;  // kTagTrapV2, kTagInform, kTagTrapV1, kTagGetRequest
    int32_t request_id;
    uint32_t uptime;  // hundredths of a second
    // E: the v1 Trap-PDU's enterprise; in a v2 notification, snmpTrapOID.0
    // is E.0.specific.  None in an empty GetRequest.
    const EncodedOid* enterprise;
    uint32_t specific;  // the agent number
    // A notification named by its own OID: snmpTrapOID.0's value, and the
    // v1 Trap-PDU's enterprise, generic-trap and specific-trap, come from
    // it instead.  Null: named by E.0.specific.
    const NotificationId* id;
    uint8_t agent_addr[4];    // v1 Trap-PDU
    const uint8_t* bindings;  // encoded bindings after snmpTrapOID.0
    size_t bindings_len;
};

// The notification as a PDU of the given tag.  An empty GetRequest (for
// engine discovery) has neither trap_oid nor bindings.
PduFields notification_pdu(const Notification& n, uint8_t tag,
                           int32_t request_id, uint32_t uptime);

size_t pdu_size(const PduFields& pdu);

// SNMPv1 (version 0) and SNMPv2c (version 1).
struct CommunityHeader {
    int32_t version;
    const uint8_t* community;
    size_t community_len;
};

size_t community_message_size(const CommunityHeader& h, const PduFields& pdu);
// Returns how many of the bytes written come before the PDU: those that
// hold the community.
size_t put_community_message(BerWriter* w, const CommunityHeader& h,
                             const PduFields& pdu);

// SNMPv3 with the User-based Security Model.
struct V3Header {
    int32_t msg_id;
    int32_t max_size;
    uint8_t flags;
    const uint8_t* engine_id;
    size_t engine_id_len;
    int32_t engine_boots;
    int32_t engine_time;
    const uint8_t* user;
    size_t user_len;
    size_t auth_params_len;  // written as zeros, for the caller's MAC
    const uint8_t* priv_params;
    size_t priv_params_len;
};

struct ScopedPduFields {
    const uint8_t* context_engine_id;
    size_t context_engine_id_len;
    const uint8_t* context_name;
    size_t context_name_len;
    PduFields pdu;
};

size_t scoped_pdu_size(const ScopedPduFields& s);
void put_scoped_pdu(BerWriter* w, const ScopedPduFields& s);

// msgData is scoped_len bytes: the ScopedPDU itself, or, encrypted, the
// content of the OCTET STRING that carries it.
size_t v3_message_size(const V3Header& h, size_t scoped_len, bool encrypted);
// Writes the message with msgData left for the caller at *data_offset and
// the authentication parameters, zeros, at *auth_offset.
void put_v3_message(BerWriter* w, const V3Header& h, size_t scoped_len,
                    bool encrypted, size_t* data_offset, size_t* auth_offset);

// What decides the largest message a receiver can get.
struct MessageBound {
    int32_t version;  // 0, 1 or 3
    size_t community_len;
    // SNMPv3:
    size_t engine_id_len;  // the longest (32) when not yet known
    size_t user_len;
    size_t context_name_len;
    size_t auth_params_len;
    bool encrypted;
};

// The largest message a notification with bindings_len binding bytes can
// take, whatever its request-id, uptime and engine values.
size_t largest_message_size(const MessageBound& b, const Notification& n,
                            size_t bindings_len);

// The most binding bytes for which that stays within kMaxMessageSize.
size_t largest_bindings_len(const MessageBound& b, const Notification& n);

}  // namespace netmgt

#endif
