// SNMP messages that arrive from the network: Responses to informs, Reports
// and encrypted Responses of SNMPv3.  The decoders check the whole datagram
// with the strict BER reader and give views into it, never copies, so the
// datagram must outlive what they fill in.  Pure: no I/O, no globals, no
// allocation.  Each returns false on anything malformed or out of range;
// what it fills in is then unspecified.
#ifndef NETMGT_INCOMING_MESSAGE_H
#define NETMGT_INCOMING_MESSAGE_H

#include <cstddef>
#include <cstdint>

#include "wire/ber_reader.h"
#include "wire/object_id.h"
#include "wire/snmp_constants.h"

namespace netmgt {

// Decoding takes any PDU tag from 0xA0 to 0xA8 (snmp_constants.h) and
// leaves the choice to the caller; a Trap-v1 PDU has no request-id,
// error-status and error-index, so it does not decode.

// request-id any 32-bit value; error-status and error-index from 0 to
// 2^31-1.  bindings is the content of the VarBindList, every VarBind of
// which has been checked.
struct IncomingPdu {
    uint8_t tag;
    int32_t request_id;
    int32_t error_status;
    int32_t error_index;
    BerReader bindings;
};

// SNMPv1/v2c: SEQUENCE { INTEGER version, OCTET STRING community, PDU };
// version from 0 to 2^31-1 (0 is SNMPv1, 1 SNMPv2c).
struct CommunityMessage {
    int32_t version;
    const uint8_t* community;
    size_t community_len;
    IncomingPdu pdu;
};
bool decode_community_message(const uint8_t* d, size_t n,
                              CommunityMessage* out);

// SNMPv3 (RFC 3412 section 6) with the security parameters read as the
// USM's (RFC 3414 section 2.4), whatever msgSecurityModel says: the caller
// refuses models other than kSecurityModelUsm.  Version 3 only; msgID,
// engine boots and time from 0 to 2^31-1, msgMaxSize from 484, the model
// from 1; engine ID empty (discovery) or 5 to 32 bytes; user 0 to 32 bytes.
// msgData is an encrypted OCTET STRING (encrypted, scoped_pdu its content)
// or a plaintext ScopedPDU (scoped_pdu the whole element, checked already
// with decode_scoped_pdu).  Whether msgFlags agree with it is the caller's
// to check.
struct V3Message {
    int32_t msg_id;
    int32_t max_size;
    uint8_t flags;
    int32_t security_model;
    const uint8_t* engine_id;
    size_t engine_id_len;
    int32_t engine_boots;
    int32_t engine_time;
    const uint8_t* user;
    size_t user_len;
    const uint8_t* auth_params;
    size_t auth_params_len;
    // Where auth_params start in the datagram: the HMAC is computed over the
    // datagram with that field zeroed.
    size_t auth_params_offset;
    const uint8_t* priv_params;
    size_t priv_params_len;
    bool encrypted;
    const uint8_t* scoped_pdu;
    size_t scoped_pdu_len;
};
bool decode_v3_message(const uint8_t* d, size_t n, V3Message* out);

// ScopedPDU ::= SEQUENCE { contextEngineID OCTET STRING, contextName OCTET
// STRING, PDU }, which must fill the n bytes exactly.
struct ScopedPdu {
    const uint8_t* context_engine_id;
    size_t context_engine_id_len;
    const uint8_t* context_name;
    size_t context_name_len;
    IncomingPdu pdu;
};
bool decode_scoped_pdu(const uint8_t* d, size_t n, ScopedPdu* out);

// The same from the plaintext of an authenticated message's msgData: the
// ScopedPDU is the first element, and what follows it is padding that the
// sender's encryption added (DES-CBC needs it; some stacks pad AES-CFB too)
// and is not read.
bool decode_decrypted_scoped_pdu(const uint8_t* d, size_t n, ScopedPdu* out);

// Takes the next VarBind ::= SEQUENCE { OBJECT IDENTIFIER name, value } off
// bindings: its name, and its value element's tag and content.  False at
// the end of the bindings, and on a malformed VarBind (bindings unchanged).
bool next_binding(BerReader* bindings, ObjectId* name, uint8_t* value_tag,
                  BerReader* value);

}  // namespace netmgt

#endif
