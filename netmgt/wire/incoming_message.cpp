/*
 * Takes received SNMP datagrams apart into views, going from the outer SEQUENCE inwards. The
 * decoders read fields in wire order through short-circuited chains, so the first bad field ends
 * the work, and a SEQUENCE left with unread bytes is refused. Community and scoped PDUs meet in
 * read_pdu, which walks the bindings with next_binding, the function callers use for their own
 * walk. A plaintext v3 message goes through decode_scoped_pdu at once; an encrypted one hands back
 * its ciphertext, whose plaintext is for decode_decrypted_scoped_pdu.
 */
#include "wire/incoming_message.h"

#include "wire/ber.h"

namespace netmgt {

namespace {

// RFC 3412: msgMaxSize INTEGER (484..2147483647).
constexpr int32_t kMinMaxSize = 484;

// RFC 3414: SnmpEngineID (SIZE(5..32)), or empty in a discovery message;
// msgUserName (SIZE(0..32)).
constexpr size_t kMinEngineIdLength = 5;
constexpr size_t kMaxEngineIdLength = 32;
constexpr size_t kMaxUserLength = 32;

// An INTEGER from min to 2^31-1.
bool read_natural(BerReader* r, int32_t min, int32_t* value) {
    // ber_read_int32 has already moved r past the element when the minimum is tested, so this copy
    // is needed to put r back and keep the rule that a failed read leaves the view where it was.
    BerReader before = *r;
    if (!ber_read_int32(r, kTagInteger, value)) {
        return false;
    }
    if (*value < min) {
        *r = before;
        return false;
    }
    return true;
}

// The only element of the n bytes at d.
bool whole_element(const uint8_t* d, size_t n, uint8_t tag,
                   BerReader* content) {
    BerReader all = ber_reader(d, n);
    return ber_read_element(&all, tag, content) && ber_at_end(all);
}

bool read_pdu(BerReader* r, IncomingPdu* out) {
    // r moves only once the whole PDU, bindings included, has passed; out may be partly filled on
    // failure.
    BerReader rest = *r;
    BerReader pdu;
    if (!ber_read_any(&rest, &out->tag, &pdu) || out->tag < kTagGetRequest ||
        out->tag > kTagReport) {
        return false;
    }
    if (!ber_read_int32(&pdu, kTagInteger, &out->request_id) ||
        !read_natural(&pdu, 0, &out->error_status) ||
        !read_natural(&pdu, 0, &out->error_index) ||
        !ber_read_element(&pdu, kTagSequence, &out->bindings) ||
        !ber_at_end(pdu)) {
        return false;
    }
    // Every VarBind is checked here, so that a caller's walk over them
    // stops only at the end.
    BerReader walk = out->bindings;
    ObjectId name;
    uint8_t tag;
    BerReader value;
    // An empty list passes without a turn of the loop. The decoded names and values are dropped,
    // since only the check matters here.
    while (!ber_at_end(walk)) {
        if (!next_binding(&walk, &name, &tag, &value)) {
            return false;
        }
    }
    *r = rest;
    return true;
}

// The security parameters are an OCTET STRING whose content is itself a BER SEQUENCE, so params is
// that content and must hold exactly one element.
bool read_usm(BerReader params, V3Message* out) {
    BerReader usm;
    BerReader engine, user, auth, priv;
    if (!ber_read_element(&params, kTagSequence, &usm) || !ber_at_end(params) ||
        !ber_read_octet_string(&usm, &engine) ||
        !read_natural(&usm, 0, &out->engine_boots) ||
        !read_natural(&usm, 0, &out->engine_time) ||
        !ber_read_octet_string(&usm, &user) ||
        !ber_read_octet_string(&usm, &auth) ||
        !ber_read_octet_string(&usm, &priv) || !ber_at_end(usm)) {
        return false;
    }
    // Lengths 0, 5 and 32 pass, while 4 and 33 are refused.
    if ((engine.len != 0 && engine.len < kMinEngineIdLength) ||
        engine.len > kMaxEngineIdLength || user.len > kMaxUserLength) {
        return false;
    }
    out->engine_id = engine.data;
    out->engine_id_len = engine.len;
    out->user = user.data;
    out->user_len = user.len;
    out->auth_params = auth.data;
    out->auth_params_len = auth.len;
    out->priv_params = priv.data;
    out->priv_params_len = priv.len;
    return true;
}

}  // namespace

bool next_binding(BerReader* bindings, ObjectId* name, uint8_t* value_tag,
                  BerReader* value) {
    // Reading from a copy leaves bindings in place on failure, though name, value_tag and value
    // may have been overwritten by then.
    BerReader rest = *bindings;
    BerReader varbind;
    if (!ber_read_element(&rest, kTagSequence, &varbind) ||
        !ber_read_object_id(&varbind, name) ||
        !ber_read_any(&varbind, value_tag, value) || !ber_at_end(varbind)) {
        return false;
    }
    *bindings = rest;
    return true;
}

bool decode_community_message(const uint8_t* d, size_t n,
                              CommunityMessage* out) {
    BerReader msg;
    BerReader community;
    if (!whole_element(d, n, kTagSequence, &msg) ||
        !read_natural(&msg, 0, &out->version) ||
        !ber_read_octet_string(&msg, &community) ||
        !read_pdu(&msg, &out->pdu) || !ber_at_end(msg)) {
        return false;
    }
    out->community = community.data;
    out->community_len = community.len;
    return true;
}

namespace {

bool read_scoped_pdu(BerReader scoped, ScopedPdu* out) {
    BerReader engine, context;
    if (!ber_read_octet_string(&scoped, &engine) ||
        !ber_read_octet_string(&scoped, &context) ||
        !read_pdu(&scoped, &out->pdu) || !ber_at_end(scoped)) {
        return false;
    }
    out->context_engine_id = engine.data;
    out->context_engine_id_len = engine.len;
    out->context_name = context.data;
    out->context_name_len = context.len;
    return true;
}

}  // namespace

bool decode_scoped_pdu(const uint8_t* d, size_t n, ScopedPdu* out) {
    BerReader scoped;
    return whole_element(d, n, kTagSequence, &scoped) &&
           read_scoped_pdu(scoped, out);
}

bool decode_decrypted_scoped_pdu(const uint8_t* d, size_t n, ScopedPdu* out) {
    BerReader plain = ber_reader(d, n);
    BerReader scoped;
    // There is no ber_at_end on plain, unlike in whole_element, because padding may follow the
    // element. The content of the SEQUENCE must still be used up exactly.
    return ber_read_element(&plain, kTagSequence, &scoped) &&
           read_scoped_pdu(scoped, out);
}

bool decode_v3_message(const uint8_t* d, size_t n, V3Message* out) {
    BerReader msg;
    BerReader header;
    BerReader flags;
    BerReader security;
    int32_t version;
    if (!whole_element(d, n, kTagSequence, &msg) ||
        !ber_read_int32(&msg, kTagInteger, &version) || version != 3 ||
        !ber_read_element(&msg, kTagSequence, &header) ||
        !read_natural(&header, 0, &out->msg_id) ||
        !read_natural(&header, kMinMaxSize, &out->max_size) ||
        !ber_read_octet_string(&header, &flags) || flags.len != 1 ||
        !read_natural(&header, 1, &out->security_model) ||
        !ber_at_end(header) || !ber_read_octet_string(&msg, &security) ||
        !read_usm(security, out)) {
        return false;
    }
    out->flags = flags.data[0];
    // The views point into d itself, so the difference of the two pointers is an offset into the
    // datagram, even when the field is empty.
    out->auth_params_offset = static_cast<size_t>(out->auth_params - d);

    uint8_t tag;
    BerReader data;
    // Taken before the element is read, so that start to msg.data later spans tag, length and
    // content. With 100 content bytes behind a two-byte header, scoped_pdu_len becomes 102.
    const uint8_t* start = msg.data;
    if (!ber_peek_tag(msg, &tag)) {
        return false;
    }
    // A tag that is neither OCTET STRING nor SEQUENCE takes the plaintext branch and fails there.
    out->encrypted = tag == kTagOctetString;
    if (out->encrypted) {
        if (!ber_read_octet_string(&msg, &data)) {
            return false;
        }
        out->scoped_pdu = data.data;
        out->scoped_pdu_len = data.len;
    } else {
        ScopedPdu plain;
        // The first read only finds where the element ends; decode_scoped_pdu then checks the same
        // bytes in depth, and plain is dropped because the caller gets just the range.
        if (!ber_read_element(&msg, kTagSequence, &data) ||
            !decode_scoped_pdu(start, static_cast<size_t>(msg.data - start),
                               &plain)) {
            return false;
        }
        out->scoped_pdu = start;
        out->scoped_pdu_len = static_cast<size_t>(msg.data - start);
    }
    return ber_at_end(msg);
}

}  // namespace netmgt
