/*
 * Prepares a user's keys, encodes SNMPv3 traps and informs, and judges what receivers answer.
 * usm_prepare fills the session first; traps then use its localized keys directly, while an inform
 * needs a UsmPeer from usm_peer_start for its receiver. The peer holds the current step, and
 * usm_encode_request writes that step's message from it. usm_accept_reply checks a datagram
 * against the same peer and, when a Report completes the step, lets begin_step set up the next
 * message. The session's salt counter is shared by its traps and its peers.
 */
#include "usm/usm_session.h"

#include <cstring>
#include <iterator>

#include "base/deadline.h"
#include "base/host_values.h"
#include "usm/engine_id.h"
#include "wire/incoming_message.h"
#include "wire/message.h"

namespace netmgt {

namespace {

// usmStats counters (RFC 3414 section 5) that a Report names.
constexpr uint32_t kUnsupportedSecLevels[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 1, 0};
// This Report is the expected answer to the synchronize step, not a refusal.
constexpr uint32_t kNotInTimeWindows[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 2, 0};
constexpr uint32_t kUnknownUserNames[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 3, 0};
// During discovery this Report is the answer that brings the engine ID; in later steps it is a
// refusal.
constexpr uint32_t kUnknownEngineIds[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 4, 0};
constexpr uint32_t kWrongDigests[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 5, 0};
constexpr uint32_t kDecryptionErrors[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 6, 0};

// Receivers that keep telling us our time is wrong are not believed for ever.
constexpr int32_t kMostResyncs = 3;

// One plaintext buffer serves all of usm_encode's calls, so two of them must not overlap.
uint8_t scoped[kMaxMessageSize];

// Yields the master key, not yet bound to an engine. A secret given as a key is copied unhashed
// and must fit ku->bytes; a password goes through password_to_key.
Problem secret_to_key(AuthProtocol protocol, const UsmSecret& secret,
                      UsmKey* ku) {
    if (secret.is_key) {
        std::memcpy(ku->bytes, secret.bytes, secret.len);
        ku->len = secret.len;
        return {};
    }
    return password_to_key(protocol, secret.bytes, secret.len, ku);
}

// Without authentication this succeeds and leaves both keys untouched. The privacy key is derived
// only after the authentication key succeeded, and it uses the authentication protocol's hash as
// well.
Problem localize_both(const UsmSession& s, const uint8_t* engine,
                      size_t engine_len, UsmKey* auth_key, UsmKey* priv_key) {
    if (!s.auth) {
        return {};
    }
    Problem p =
        localize_key(s.auth_protocol, s.auth_ku, engine, engine_len, auth_key);
    if (p.ok() && s.priv) {
        p = localize_priv_key(s.auth_protocol, s.priv_protocol, s.priv_ku,
                              engine, engine_len, priv_key);
    }
    return p;
}

uint8_t level_flags(const UsmSession& s) {
    return static_cast<uint8_t>((s.auth ? kMsgFlagAuth : 0) |
                                (s.priv ? kMsgFlagPriv : 0));
}

// Writes the counter with its highest byte first and then advances it: 0x0102 becomes six zero
// bytes, 1, 2. The salt is part of the AES initialization vector together with boots and time, so
// repeating one under the same key and time would expose how two plaintexts differ.
void next_salt(UsmSession* s, uint8_t salt[8]) {
    const uint64_t v = s->salt++;
    for (int i = 0; i < 8; i++) {
        salt[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    }
}

}  // namespace

// Works in a fixed order: scoped PDU, frame, encryption, digest. The frame needs the PDU's length,
// and the digest needs the final ciphertext. The keys and salt in the envelope are read only when
// the matching flags are set, so discovery can leave the key pointers null.
Problem usm_encode(const UsmSession& s, const UsmEnvelope& e,
                   const ScopedPduFields& fields, uint8_t* buf, size_t cap,
                   size_t* len) {
    const bool encrypted = (e.flags & kMsgFlagPriv) != 0;
    const bool authenticated = (e.flags & kMsgFlagAuth) != 0;
    BerWriter w = ber_writer(scoped, sizeof scoped);
    put_scoped_pdu(&w, fields);
    if (w.overflow) {
        return failure(NETMGT_ERR_TOO_BIG, "the message does not fit");
    }
    const size_t scoped_len = w.len;
    V3Header h{};
    h.msg_id = e.msg_id;
    h.max_size = static_cast<int32_t>(kMaxMessageSize);
    h.flags = e.flags;
    h.engine_id = e.engine_id;
    h.engine_id_len = e.engine_id_len;
    h.engine_boots = e.boots;
    h.engine_time = e.time;
    h.user = e.user;
    h.user_len = e.user_len;
    h.auth_params_len = authenticated ? auth_mac_size(s.auth_protocol) : 0;
    h.priv_params = encrypted ? e.salt : nullptr;
    h.priv_params_len = encrypted ? 8 : 0;
    // The same writer now frames the message in buf; data_at and auth_at receive the offsets where
    // the payload and the digest belong.
    w = ber_writer(buf, cap);
    size_t data_at = 0;
    size_t auth_at = 0;
    put_v3_message(&w, h, scoped_len, encrypted, &data_at, &auth_at);
    if (w.overflow) {
        return failure(NETMGT_ERR_TOO_BIG, "the message does not fit");
    }
    Problem p;
    if (encrypted) {
        p = aes_cfb_encrypt(s.priv_protocol, *e.priv_key,
                            static_cast<uint32_t>(e.boots),
                            static_cast<uint32_t>(e.time), e.salt, scoped,
                            scoped_len, buf + data_at);
    } else {
        std::memcpy(buf + data_at, scoped, scoped_len);
    }
    // The payload is in buf by now, so the plaintext copy is cleared whether or not encryption
    // succeeded.
    explicit_bzero(scoped, scoped_len);
    if (p.ok() && authenticated) {
        p = auth_mac(s.auth_protocol, *e.auth_key, buf, w.len, buf + auth_at);
    }
    *len = w.len;
    return p;
}

namespace {

// Checks the HMAC of an authenticated datagram in place (RFC 3414 3.2
// step 6): the parameters are zeroed for the computation.
bool authentic(const UsmSession& s, const UsmPeer& p, uint8_t* d, size_t n,
               const V3Message& m) {
    const size_t mac_len = auth_mac_size(s.auth_protocol);
    // The lengths are compared before the bytes, and the digest length must be exactly mac_len
    // because that many bytes are copied out and zeroed below. Engine ID and user must be the ones
    // our key was localized for.
    if (!s.auth || m.auth_params_len != mac_len ||
        m.engine_id_len != p.engine_id_len ||
        std::memcmp(m.engine_id, p.engine_id, p.engine_id_len) != 0 ||
        m.user_len != s.user_len ||
        std::memcmp(m.user, s.user, s.user_len) != 0) {
        return false;
    }
    uint8_t received[48];
    // The received digest is saved first, since the next line erases it from the datagram. It is
    // not put back, so the same datagram cannot be checked a second time.
    std::memcpy(received, d + m.auth_params_offset, mac_len);
    std::memset(d + m.auth_params_offset, 0, mac_len);
    uint8_t computed[48];
    if (!auth_mac(s.auth_protocol, p.auth_key, d, n, computed).ok()) {
        return false;
    }
    // Differences are gathered over the full length instead of stopping at the first, so the time
    // taken does not tell where a mismatch lies. Bytes 0x5a and 0x5b, for example, leave 0x01 in
    // differ.
    uint8_t differ = 0;
    for (size_t i = 0; i < mac_len; i++) {
        differ |= static_cast<uint8_t>(received[i] ^ computed[i]);
    }
    return differ == 0;
}

}  // namespace

Problem usm_prepare(const UsmSettings& settings, bool for_traps,
                    const ObjectId& enterprise, UsmSession* s) {
    *s = UsmSession{};
    std::memcpy(s->user, settings.user, settings.user_len);
    s->user_len = settings.user_len;
    std::memcpy(s->context, settings.context, settings.context_len);
    s->context_len = settings.context_len;
    s->auth = settings.has_auth;
    s->auth_protocol = settings.auth;
    s->priv = settings.has_priv;
    s->priv_protocol = settings.priv;
    // A random start makes it unlikely that a restarted program repeats salts it used before with
    // the same key.
    s->salt = random_bits();
    Problem p;
    if (s->auth) {
        p = secret_to_key(s->auth_protocol, settings.auth_secret, &s->auth_ku);
    }
    if (p.ok() && s->priv) {
        // USM turns the privacy password into a key with the authentication protocol's hash, hence
        // auth_protocol here.
        p = secret_to_key(s->auth_protocol, settings.priv_secret, &s->priv_ku);
    }
    // A configured engine ID wins over a derived one. For informs without one, has_engine_id stays
    // false and usm_peer_start begins with discovery.
    if (p.ok() && settings.has_engine_id) {
        std::memcpy(s->engine_id, settings.engine_id, settings.engine_id_len);
        s->engine_id_len = settings.engine_id_len;
        s->has_engine_id = true;
    } else if (p.ok() && for_traps) {
        p = local_engine_id(enterprise, s->engine_id, &s->engine_id_len);
        s->has_engine_id = p.ok();
    }
    // Only traps use keys localized to the session's own engine; for informs each peer localizes
    // the master keys to its receiver.
    if (p.ok() && for_traps) {
        p = localize_both(*s, s->engine_id, s->engine_id_len, &s->auth_key,
                          &s->priv_key);
    }
    // A failure at any stage above leaves no partly derived keys behind.
    if (!p.ok()) {
        usm_wipe(s);
    }
    return p;
}

void usm_wipe(UsmSession* s) {
    wipe(&s->auth_ku, sizeof s->auth_ku);
    wipe(&s->priv_ku, sizeof s->priv_ku);
    wipe(&s->auth_key, sizeof s->auth_key);
    wipe(&s->priv_key, sizeof s->priv_key);
}

// An inform's engine ID may still have to be discovered, so its length is then taken as the
// largest allowed.
size_t usm_engine_id_bound(const UsmSession& s, bool for_traps) {
    return for_traps || s.has_engine_id ? s.engine_id_len : kMaxEngineId;
}

size_t usm_auth_params_len(const UsmSession& s) {
    return s.auth ? auth_mac_size(s.auth_protocol) : 0;
}

// Needs a session prepared with for_traps, which sets the engine ID and localized keys used here.
// Boots and time are local because the sender of a trap is the authoritative engine.
Problem usm_encode_trap(UsmSession* s, const Notification& n,
                        int32_t request_id, uint32_t uptime, uint8_t* buf,
                        size_t cap, size_t* len) {
    uint8_t salt[8];
    next_salt(s, salt);
    UsmEnvelope e{};
    e.engine_id = s->engine_id;
    e.engine_id_len = s->engine_id_len;
    local_engine_time(&e.boots, &e.time);
    e.user = s->user;
    e.user_len = s->user_len;
    e.flags = level_flags(*s);
    e.msg_id = random_request_id();
    e.auth_key = &s->auth_key;
    e.priv_key = &s->priv_key;
    e.salt = salt;
    const ScopedPduFields fields{
        s->engine_id, s->engine_id_len, s->context, s->context_len,
        notification_pdu(n, kTagTrapV2, request_id, uptime)};
    return usm_encode(*s, e, fields, buf, cap, len);
}

// Sets up the first step and the IDs and salt its copies share. A configured engine ID skips
// discovery: authenticated users go on to learn the time, others send the inform at once. If
// localizing the keys fails, the peer stays at discover.
void usm_peer_start(UsmSession* s, UsmPeer* p) {
    *p = UsmPeer{};
    p->step = UsmPeer::Step::discover;
    p->msg_id = random_request_id();
    p->request_id = random_request_id();
    next_salt(s, p->salt);
    if (s->has_engine_id) {
        std::memcpy(p->engine_id, s->engine_id, s->engine_id_len);
        p->engine_id_len = s->engine_id_len;
        if (localize_both(*s, p->engine_id, p->engine_id_len, &p->auth_key,
                          &p->priv_key)
                .ok()) {
            p->step =
                s->auth ? UsmPeer::Step::synchronize : UsmPeer::Step::inform;
        }
    }
}

void usm_peer_wipe(UsmPeer* p) {
    wipe(&p->auth_key, sizeof p->auth_key);
    wipe(&p->priv_key, sizeof p->priv_key);
}

// Takes message ID, salt, boots and time from the peer rather than drawing new ones, so repeated
// calls with the same arguments within a step give the same message.
Problem usm_encode_request(UsmSession* s, UsmPeer* p, const Notification& n,
                           int32_t request_id, uint32_t uptime, uint8_t* buf,
                           size_t cap, size_t* len) {
    UsmEnvelope e{};
    e.msg_id = p->msg_id;
    e.salt = p->salt;
    if (p->step == UsmPeer::Step::discover) {
        // RFC 3414 section 4: no engine ID, no user, no bindings, and
        // asking for a Report.
        e.flags = kMsgFlagReportable;
        const ScopedPduFields fields{
            nullptr, 0, nullptr, 0,
            notification_pdu(n, kTagGetRequest, p->request_id, 0)};
        return usm_encode(*s, e, fields, buf, cap, len);
    }
    // Synchronize and inform both send the complete inform; what differs is the boots and time
    // fixed by begin_step.
    e.engine_id = p->engine_id;
    e.engine_id_len = p->engine_id_len;
    e.boots = p->sent_boots;
    e.time = p->sent_time;
    e.user = s->user;
    e.user_len = s->user_len;
    e.flags = static_cast<uint8_t>(level_flags(*s) | kMsgFlagReportable);
    e.auth_key = &p->auth_key;
    e.priv_key = &p->priv_key;
    const ScopedPduFields fields{
        p->engine_id, p->engine_id_len, s->context, s->context_len,
        notification_pdu(n, kTagInform, request_id, uptime)};
    return usm_encode(*s, e, fields, buf, cap, len);
}

// Moves the peer to its next step: a new message, with the receiver's time
// as it stands now.
static void begin_step(UsmSession* s, UsmPeer* p, UsmPeer::Step step) {
    p->step = step;
    // A new message ID makes late answers to the previous step fail the msgID check in
    // usm_accept_reply.
    p->msg_id = random_request_id();
    next_salt(s, p->salt);
    if (step == UsmPeer::Step::inform) {
        // Seconds since learning are added to the receiver's time: 5000 learned 2,700 ms ago is
        // sent as 5002. The value is then kept in sent_time, so copies sent later do not drift.
        const int64_t since = (monotonic_ms() - p->learned_ms) / 1000;
        const int64_t time = int64_t{p->time} + since;
        p->sent_boots = p->boots;
        p->sent_time =
            static_cast<int32_t>(time > INT32_MAX ? INT32_MAX : time);
    } else {
        // Zero boots and time are meant to fall outside the receiver's time window, so that it
        // answers with a Report carrying its real ones.
        p->sent_boots = 0;
        p->sent_time = 0;
    }
}

// Filters in order: decoding, flags, digest, decryption, then the PDU itself. A datagram that
// fails one of these filters is ignored, so the exchange can go on waiting for the real answer.
UsmReply usm_accept_reply(UsmSession* s, UsmPeer* p, uint8_t* d, size_t n,
                          UsmCause* cause, int32_t* error_status) {
    V3Message m;
    if (!decode_v3_message(d, n, &m) || m.security_model != kSecurityModelUsm ||
        m.msg_id != p->msg_id) {
        return UsmReply::ignored;
    }
    const bool authenticated = (m.flags & kMsgFlagAuth) != 0;
    const bool encrypted = (m.flags & kMsgFlagPriv) != 0;
    // Privacy without authentication is not a valid security level, and the flag must agree with
    // the form the payload was decoded in.
    if ((encrypted && !authenticated) || encrypted != m.encrypted) {
        return UsmReply::ignored;
    }
    // Discovery has no localized key to check a digest with. The check must precede decryption,
    // which overwrites the ciphertext that the digest covers.
    if (authenticated &&
        (p->step == UsmPeer::Step::discover || !authentic(*s, *p, d, n, m))) {
        return UsmReply::ignored;
    }
    const uint8_t* plain = m.scoped_pdu;
    if (encrypted) {
        if (!s->priv || m.priv_params_len != 8) {
            return UsmReply::ignored;
        }
        auto* text = const_cast<uint8_t*>(m.scoped_pdu);
        // Decrypts in place, with the boots and time carried in the message, since the sender
        // built its initialization vector from those.
        if (!aes_cfb_decrypt(s->priv_protocol, p->priv_key,
                             static_cast<uint32_t>(m.engine_boots),
                             static_cast<uint32_t>(m.engine_time),
                             m.priv_params, text, m.scoped_pdu_len, text)
                 .ok()) {
            return UsmReply::ignored;
        }
        plain = text;
    }
    ScopedPdu sp;
    if (!(encrypted ? decode_decrypted_scoped_pdu(plain, m.scoped_pdu_len, &sp)
                    : decode_scoped_pdu(plain, m.scoped_pdu_len, &sp))) {
        return UsmReply::ignored;
    }
    if (sp.pdu.tag == kTagResponse) {
        // Only an answer at our own security level, to our inform.
        if (p->step == UsmPeer::Step::discover || authenticated != s->auth ||
            encrypted != s->priv || sp.pdu.request_id != p->request_id) {
            return UsmReply::ignored;
        }
        if (sp.pdu.error_status != 0) {
            *error_status = sp.pdu.error_status;
            *cause = UsmCause::error_status;
            return UsmReply::failed;
        }
        return UsmReply::acknowledged;
    }
    ObjectId counter;
    uint8_t tag;
    BerReader value;
    BerReader bindings = sp.pdu.bindings;
    // The first binding alone decides what a Report means.
    if (sp.pdu.tag != kTagReport ||
        !next_binding(&bindings, &counter, &tag, &value)) {
        return UsmReply::ignored;
    }
    if (oid_equal(counter, kUnknownEngineIds, std::size(kUnknownEngineIds))) {
        if (p->step != UsmPeer::Step::discover) {
            *cause = UsmCause::unknown_engine_id;
            return UsmReply::failed;
        }
        // Engine IDs are 5 to 32 bytes long by RFC 3411; the upper limit also keeps the copy below
        // within p->engine_id.
        if (m.engine_id_len < 5 || m.engine_id_len > kMaxEngineId ||
            !localize_both(*s, m.engine_id, m.engine_id_len, &p->auth_key,
                           &p->priv_key)
                 .ok()) {
            return UsmReply::ignored;
        }
        std::memcpy(p->engine_id, m.engine_id, m.engine_id_len);
        p->engine_id_len = m.engine_id_len;
        // These figures serve users without authentication, whose next step is the inform. For the
        // others, synchronize sends zeros and replaces them with authenticated ones.
        p->boots = m.engine_boots;
        p->time = m.engine_time;
        p->learned_ms = monotonic_ms();
        begin_step(
            s, p, s->auth ? UsmPeer::Step::synchronize : UsmPeer::Step::inform);
        return UsmReply::next_step;
    }
    if (oid_equal(counter, kNotInTimeWindows, std::size(kNotInTimeWindows))) {
        // Only the receiver itself, proven by its digest, sets our clock.
        if (!authenticated || p->resyncs >= kMostResyncs) {
            return UsmReply::ignored;
        }
        // An ordinary synchronize step uses up the first of the three, leaving two for later
        // corrections; a fourth such Report is ignored.
        p->resyncs++;
        p->boots = m.engine_boots;
        p->time = m.engine_time;
        p->learned_ms = monotonic_ms();
        // This also applies when the inform itself was reported late: it is built anew with the
        // corrected time.
        begin_step(s, p, UsmPeer::Step::inform);
        return UsmReply::next_step;
    }
    // The counters from here on are refusals that sending the same message again would not cure,
    // so they end the exchange with a cause.
    if (oid_equal(counter, kUnknownUserNames, std::size(kUnknownUserNames))) {
        *cause = UsmCause::unknown_user;
        return UsmReply::failed;
    }
    if (oid_equal(counter, kWrongDigests, std::size(kWrongDigests))) {
        *cause = UsmCause::wrong_digest;
        return UsmReply::failed;
    }
    if (oid_equal(counter, kUnsupportedSecLevels,
                  std::size(kUnsupportedSecLevels))) {
        *cause = UsmCause::security_level;
        return UsmReply::failed;
    }
    if (oid_equal(counter, kDecryptionErrors, std::size(kDecryptionErrors))) {
        *cause = UsmCause::decryption;
        return UsmReply::failed;
    }
    // A Report naming some other counter neither ends the step nor advances it.
    return UsmReply::ignored;
}

}  // namespace netmgt
