/*
 * Encodes outgoing SNMP messages, community-based and v3, in two passes: sizes are added up from
 * the innermost element outwards, then bytes are written front to back with those sizes as
 * lengths. The size helpers and the put functions therefore describe the same layout twice, and a
 * field added to one must be added to the other. put_v3_message writes everything around the
 * scoped PDU but leaves zeroed room for it and for the authentication parameters, and reports both
 * offsets so they can be filled in later. The largest_ functions run the same size code on the
 * widest field values to find how many bytes of bindings fit.
 */
#include "wire/message.h"

#include <cstring>
#include <iterator>

#include "wire/binding.h"

namespace netmgt {

namespace {

// The v1 generic-trap value enterpriseSpecific, which says that the trap is identified by
// enterprise and specific-trap.
constexpr int64_t kGenericEnterpriseSpecific = 6;

// Every notification names these two: encoded when compiling.
constexpr auto kSysUpTimeContent = constant_oid(kSysUpTime0);
constexpr auto kSnmpTrapOidContent = constant_oid(kSnmpTrapOid0);
constexpr OidParts kSysUpTimeName{kSysUpTimeContent.bytes,
                                  sizeof kSysUpTimeContent.bytes, nullptr, 0};
constexpr OidParts kSnmpTrapOidName{
    kSnmpTrapOidContent.bytes, sizeof kSnmpTrapOidContent.bytes, nullptr, 0};

// A v1 trap carries uptime and identity as PDU fields instead, and a GetRequest from
// notification_pdu has no enterprise. The enterprise must be set even when id supplies the OID, or
// neither binding is written.
bool has_own_bindings(const PduFields& pdu) {
    return pdu.tag != kTagTrapV1 && pdu.enterprise != nullptr;
}

// Out of line: the common E.0.specific stays inlined in every message.
__attribute__((noinline)) BindingValue named_trap_oid_value(
    const NotificationId& id) {
    return object_id_value(
        OidParts{id.encoded.bytes, id.encoded.len, nullptr, 0});
}

// snmpTrapOID.0's value: the notification's own OID, or E.0.specific
// (suffix holds its last two arcs).
BindingValue trap_oid_value(const PduFields& pdu, uint32_t (&suffix)[2]) {
    // The returned value points into suffix, so the caller's array must live until the value has
    // been sized or written. For enterprise E and specific 7 the suffix is {0, 7} and the OID is
    // E.0.7; with an id set, suffix is left untouched.
    if (pdu.id != nullptr) [[unlikely]] {
        return named_trap_oid_value(*pdu.id);
    }
    suffix[0] = 0;
    suffix[1] = pdu.specific;
    return object_id_value(
        OidParts{pdu.enterprise->bytes, pdu.enterprise->len, suffix, 2});
}

size_t varbind_list_content_size(const PduFields& pdu) {
    // bindings_len counts bindings that are already encoded, headers included, so it is added as
    // it is.
    size_t size = pdu.bindings_len;
    if (has_own_bindings(pdu)) {
        uint32_t suffix[2];
        size += binding_size(kSysUpTimeName,
                             integer_value(kTagTimeTicks, pdu.uptime));
        size += binding_size(kSnmpTrapOidName, trap_oid_value(pdu, suffix));
    }
    return size;
}

// The v1 Trap-PDU's enterprise, generic-trap and specific-trap.
struct V1Fields {
    const EncodedOid* enterprise;
    int64_t generic;
    int64_t specific;
};

// Both the size and the writer take their three fields from here, so they agree on whether a named
// notification's own v1 mapping or the enterprise-specific form is used.
V1Fields v1_fields(const PduFields& pdu) {
    if (pdu.id != nullptr) {
        return V1Fields{&pdu.id->enterprise, pdu.id->generic_trap,
                        pdu.id->specific_trap};
    }
    return V1Fields{pdu.enterprise, kGenericEnterpriseSpecific, pdu.specific};
}

size_t pdu_content_size(const PduFields& pdu, size_t list_content) {
    const size_t list = ber_element_size(list_content);
    if (pdu.tag == kTagTrapV1) {
        const V1Fields v1 = v1_fields(pdu);
        // The 4 is the content length of agent-addr, an IPv4 address.
        return ber_element_size(v1.enterprise->len) + ber_element_size(4) +
               ber_integer_size(v1.generic) + ber_integer_size(v1.specific) +
               ber_integer_size(pdu.uptime) + list;
    }
    // error-status and error-index are both zero in what is sent, at three bytes each.
    return ber_integer_size(pdu.request_id) + 2 * ber_integer_size(0) + list;
}

// The contents of a PDU and of its variable-bindings list, worked out once
// for both the enclosing lengths and the PDU's writer.
struct PduSizes {
    size_t list_content;
    size_t content;
};

PduSizes pdu_sizes(const PduFields& pdu) {
    // The list comes first because its size is part of the PDU's content size.
    const size_t list = varbind_list_content_size(pdu);
    return PduSizes{list, pdu_content_size(pdu, list)};
}

void put_sized_pdu(BerWriter* w, const PduFields& pdu, const PduSizes& sizes) {
    ber_put_header(w, pdu.tag, sizes.content);
    if (pdu.tag == kTagTrapV1) {
        const V1Fields v1 = v1_fields(pdu);
        ber_put_octets(w, kTagObjectId, v1.enterprise->bytes,
                       v1.enterprise->len);
        ber_put_octets(w, kTagIpAddress, pdu.agent_addr, 4);
        ber_put_integer(w, kTagInteger, v1.generic);
        ber_put_integer(w, kTagInteger, v1.specific);
        ber_put_integer(w, kTagTimeTicks, pdu.uptime);
    } else {
        ber_put_integer(w, kTagInteger, pdu.request_id);
        ber_put_integer(w, kTagInteger, 0);  // error-status
        ber_put_integer(w, kTagInteger, 0);  // error-index
    }
    ber_put_header(w, kTagSequence, sizes.list_content);
    // The same test as in varbind_list_content_size: if the two differed, the list header just
    // written would announce the wrong length.
    if (has_own_bindings(pdu)) {
        uint32_t suffix[2];
        put_binding(w, kSysUpTimeName,
                    integer_value(kTagTimeTicks, pdu.uptime));
        put_binding(w, kSnmpTrapOidName, trap_oid_value(pdu, suffix));
    }
    // These bindings are copied without a look inside, so they must already be a run of complete
    // VarBinds.
    ber_put_raw(w, pdu.bindings, pdu.bindings_len);
}

size_t community_content_size(const CommunityHeader& h, size_t pdu_element) {
    return ber_integer_size(h.version) + ber_element_size(h.community_len) +
           pdu_element;
}

size_t usm_content_size(const V3Header& h) {
    return ber_element_size(h.engine_id_len) +
           ber_integer_size(h.engine_boots) + ber_integer_size(h.engine_time) +
           ber_element_size(h.user_len) + ber_element_size(h.auth_params_len) +
           ber_element_size(h.priv_params_len);
}

size_t header_data_content_size(const V3Header& h) {
    return ber_integer_size(h.msg_id) + ber_integer_size(h.max_size) +
           ber_element_size(1) + ber_integer_size(kSecurityModelUsm);
}

size_t v3_content_size(const V3Header& h, size_t scoped_len, bool encrypted) {
    // The USM parameters are wrapped twice, a SEQUENCE inside an OCTET STRING, hence the two
    // nested element sizes. Ciphertext needs an OCTET STRING header of its own, while a plaintext
    // scoped_len already includes the ScopedPDU's header.
    return ber_integer_size(3) + ber_element_size(header_data_content_size(h)) +
           ber_element_size(ber_element_size(usm_content_size(h))) +
           (encrypted ? ber_element_size(scoped_len) : scoped_len);
}

size_t scoped_pdu_content_size(const ScopedPduFields& s, size_t pdu_element) {
    return ber_element_size(s.context_engine_id_len) +
           ber_element_size(s.context_name_len) + pdu_element;
}

}  // namespace

PduFields notification_pdu(const Notification& n, uint8_t tag,
                           int32_t request_id, uint32_t uptime) {
    PduFields pdu{};
    pdu.tag = tag;
    pdu.request_id = request_id;
    pdu.uptime = uptime;
    // A GetRequest leaves with enterprise and id null and no bindings, which also keeps
    // has_own_bindings false for it.
    if (tag == kTagGetRequest) {
        return pdu;
    }
    pdu.enterprise = n.enterprise;
    pdu.specific = n.agent;
    // The PDU borrows this pointer from n, so n must outlive it. agent_addr is not filled in here.
    pdu.id = n.named ? &n.id : nullptr;
    pdu.bindings = n.bindings;
    pdu.bindings_len = n.bindings_len;
    return pdu;
}

size_t pdu_size(const PduFields& pdu) {
    return ber_element_size(pdu_sizes(pdu).content);
}

size_t community_message_size(const CommunityHeader& h, const PduFields& pdu) {
    return ber_element_size(community_content_size(h, pdu_size(pdu)));
}

size_t put_community_message(BerWriter* w, const CommunityHeader& h,
                             const PduFields& pdu) {
    const PduSizes sizes = pdu_sizes(pdu);
    ber_put_header(w, kTagSequence,
                   community_content_size(h, ber_element_size(sizes.content)));
    ber_put_integer(w, kTagInteger, h.version);
    ber_put_octets(w, kTagOctetString, h.community, h.community_len);
    // The offset of the PDU's tag in the buffer, returned so that the caller can find the PDU
    // inside the finished message.
    const size_t before_pdu = w->len;
    put_sized_pdu(w, pdu, sizes);
    return before_pdu;
}

size_t scoped_pdu_size(const ScopedPduFields& s) {
    return ber_element_size(scoped_pdu_content_size(s, pdu_size(s.pdu)));
}

void put_scoped_pdu(BerWriter* w, const ScopedPduFields& s) {
    const PduSizes sizes = pdu_sizes(s.pdu);
    ber_put_header(w, kTagSequence,
                   scoped_pdu_content_size(s, ber_element_size(sizes.content)));
    ber_put_octets(w, kTagOctetString, s.context_engine_id,
                   s.context_engine_id_len);
    ber_put_octets(w, kTagOctetString, s.context_name, s.context_name_len);
    put_sized_pdu(w, s.pdu, sizes);
}

size_t v3_message_size(const V3Header& h, size_t scoped_len, bool encrypted) {
    return ber_element_size(v3_content_size(h, scoped_len, encrypted));
}

void put_v3_message(BerWriter* w, const V3Header& h, size_t scoped_len,
                    bool encrypted, size_t* data_offset, size_t* auth_offset) {
    ber_put_header(w, kTagSequence, v3_content_size(h, scoped_len, encrypted));
    ber_put_integer(w, kTagInteger, 3);
    ber_put_header(w, kTagSequence, header_data_content_size(h));
    ber_put_integer(w, kTagInteger, h.msg_id);
    ber_put_integer(w, kTagInteger, h.max_size);
    ber_put_octets(w, kTagOctetString, &h.flags, 1);
    ber_put_integer(w, kTagInteger, kSecurityModelUsm);
    // Used for two lengths: the SEQUENCE takes usm itself, and the OCTET STRING around it takes
    // usm plus the SEQUENCE's tag and length octets.
    const size_t usm = usm_content_size(h);
    ber_put_header(w, kTagOctetString, ber_element_size(usm));
    ber_put_header(w, kTagSequence, usm);
    ber_put_octets(w, kTagOctetString, h.engine_id, h.engine_id_len);
    ber_put_integer(w, kTagInteger, h.engine_boots);
    ber_put_integer(w, kTagInteger, h.engine_time);
    ber_put_octets(w, kTagOctetString, h.user, h.user_len);
    // Header and content are written separately so that auth_offset lands on the first content
    // byte, past the tag and length.
    ber_put_header(w, kTagOctetString, h.auth_params_len);
    *auth_offset = w->len;
    // The HMAC is computed over the message with this field zeroed. The array's size limits
    // auth_params_len to 64.
    static const uint8_t zeros[64] = {};
    ber_put_raw(w, zeros, h.auth_params_len);
    ber_put_octets(w, kTagOctetString, h.priv_params, h.priv_params_len);
    if (encrypted) {
        ber_put_header(w, kTagOctetString, scoped_len);
    }
    *data_offset = w->len;
    // overflow is tested first, and the remaining room is compared by subtraction so that a large
    // scoped_len cannot wrap a sum. Advancing len over the zeroed room gives the message its final
    // length before the scoped PDU is put there; without enough room len stays put and overflow is
    // set.
    if (!w->overflow && w->cap - w->len >= scoped_len) {
        std::memset(w->buf + w->len, 0, scoped_len);
        w->len += scoped_len;
    } else {
        w->overflow = true;
    }
}

size_t largest_message_size(const MessageBound& b, const Notification& n,
                            size_t bindings_len) {
    // The extreme values take the most content bytes: INT32_MAX needs four, and UINT32_MAX needs
    // five because of the leading zero that keeps it positive. Smaller values in a real message
    // can only shorten it.
    PduFields pdu = notification_pdu(
        n, b.version == 0 ? kTagTrapV1 : kTagInform, INT32_MAX, UINT32_MAX);
    // Only the length is replaced, and pdu.bindings need not match it, since sizing never reads
    // the bytes. The null pointers below rest on the same fact.
    pdu.bindings_len = bindings_len;
    if (b.version != 3) {
        const CommunityHeader h{b.version, nullptr, b.community_len};
        return community_message_size(h, pdu);
    }
    ScopedPduFields scoped{nullptr, b.engine_id_len, nullptr,
                           b.context_name_len, pdu};
    V3Header h{};
    h.msg_id = INT32_MAX;
    h.max_size = INT32_MAX;
    h.engine_id_len = b.engine_id_len;
    h.engine_boots = INT32_MAX;
    h.engine_time = INT32_MAX;
    h.user_len = b.user_len;
    h.auth_params_len = b.auth_params_len;
    // Both DES and AES privacy in the USM send an 8-byte salt here; without encryption the field
    // is empty.
    h.priv_params_len = b.encrypted ? 8 : 0;
    return v3_message_size(h, scoped_pdu_size(scoped), b.encrypted);
}

size_t largest_bindings_len(const MessageBound& b, const Notification& n) {
    // The size grows with the bindings, so the limit is found by halving.
    size_t low = 0;
    size_t high = kMaxMessageSize;
    // Zero is also the answer when the message is too large with no bindings at all, so a result
    // of 0 does not prove that an empty list fits. Past this test low is known to fit, which the
    // loop relies on.
    if (largest_message_size(b, n, 0) > kMaxMessageSize) {
        return 0;
    }
    while (low < high) {
        // low always fits and nothing above high does. Rounding up makes the loop end: with low 4
        // and high 5, mid is 5, so either low becomes 5 or high becomes 4. Rounding down would
        // give 4 and leave low unchanged for ever.
        const size_t mid = low + (high - low + 1) / 2;
        if (largest_message_size(b, n, mid) <= kMaxMessageSize) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return low;
}

}  // namespace netmgt
