/*
 * Carries an inform through up to three steps: discovering the receiver's engine, synchronising
 * with its clock, and sending the inform proper. usm_step_start picks the first step from what the
 * peer record holds, usm_encode_step builds that step's message, and usm_accept_reply judges a
 * datagram. When it returns next_step, it has already updated the step, and the caller has to
 * encode again. The peer holds what was learned about the receiver, the step the ID, salt and
 * times of the message under way. The last functions word the outcome for the user.
 */
#include "usm/usm_exchange.h"

#include <cstring>
#include <iterator>

#include "base/secret_memory.h"
#include "text/shown_text.h"
#include "usm/usm_message.h"

namespace netmgt {

namespace {

// usmStats counters (RFC 3414 section 5) that a Report names.
constexpr uint32_t kUnsupportedSecLevels[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 1, 0};
constexpr uint32_t kNotInTimeWindows[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 2, 0};
constexpr uint32_t kUnknownUserNames[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 3, 0};
constexpr uint32_t kUnknownEngineIds[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 4, 0};
constexpr uint32_t kWrongDigests[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 5, 0};
constexpr uint32_t kDecryptionErrors[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 6, 0};

// A receiver that keeps sending an inform back to an earlier step is not
// followed for ever.
constexpr int32_t kMostRelearned = 3;

// A new message for the step, with the receiver's time as it stands now.
void begin_step(UsmUser* user, const UsmPeer& peer, UsmStep::Step step,
                UsmStep* s) {
    s->step = step;
    // With a new ID, a late answer to the previous step no longer passes the msg_id comparison in
    // usm_accept_reply.
    s->msg_id = usm_next_msg_id(user);
    usm_next_salt(user, s->salt);
    // Synchronisation sends 0 and 0, which are outside the receiver's time window and so draw the
    // Report that its clock is learned from. The values are kept in the step, so encoding the same
    // step again sends the same ones.
    s->sent_boots = step == UsmStep::Step::inform ? peer.boots : 0;
    s->sent_time = step == UsmStep::Step::inform ? usm_peer_time_now(peer) : 0;
}

// Checks the HMAC of an authenticated datagram in place (RFC 3414 3.2
// step 6): the parameters are zeroed for the computation.
bool authentic(const UsmUser& user, const UsmPeer& peer, uint8_t* d, size_t n,
               const V3Message& m) {
    const size_t mac_len = auth_mac_size(user.auth_protocol);
    // The length test also bounds the copies below: mac_len is at most 48, the size of both
    // buffers. The engine and user must be our own peer and user, because the key checked with
    // belongs to that pair alone.
    if (!user.auth || m.auth_params_len != mac_len ||
        m.engine_id_len != peer.engine_id_len ||
        std::memcmp(m.engine_id, peer.engine_id, peer.engine_id_len) != 0 ||
        m.user_len != user.name_len ||
        std::memcmp(m.user, user.name, user.name_len) != 0) {
        return false;
    }
    uint8_t received[48];
    std::memcpy(received, d + m.auth_params_offset, mac_len);
    // The datagram stays zeroed here afterwards, so the digest can be checked only once per
    // received buffer.
    std::memset(d + m.auth_params_offset, 0, mac_len);
    uint8_t computed[48];
    if (!auth_mac(user.auth_protocol, *peer.auth_key, d, n, computed).ok()) {
        return false;
    }
    // Differences are gathered over all the bytes instead of stopping at the first, so the time
    // taken does not tell how much of the digest matched.
    uint8_t differ = 0;
    for (size_t i = 0; i < mac_len; i++) {
        differ |= static_cast<uint8_t>(received[i] ^ computed[i]);
    }
    wipe(computed, sizeof computed);
    return differ == 0;
}

// The plaintext ScopedPDU of an accepted datagram.
bool open_scoped_pdu(const UsmUser& user, const UsmPeer& peer,
                     const V3Message& m, bool encrypted, ScopedPdu* sp) {
    if (!encrypted) {
        return decode_scoped_pdu(m.scoped_pdu, m.scoped_pdu_len, sp);
    }
    // Eight bytes is the salt that aes_cfb_decrypt reads from the privacy parameters.
    if (!user.priv || m.priv_params_len != 8) {
        return false;
    }
    auto* text = const_cast<uint8_t*>(m.scoped_pdu);
    // The IV is made from the boots and time in this message, not from our own estimate of the
    // receiver's clock, since those are what the sender encrypted with. The plaintext replaces the
    // ciphertext in the datagram.
    if (!aes_cfb_decrypt(user.priv_protocol, *peer.priv_key,
                         static_cast<uint32_t>(m.engine_boots),
                         static_cast<uint32_t>(m.engine_time), m.priv_params,
                         text, m.scoped_pdu_len, text)
             .ok()) {
        return false;
    }
    return decode_decrypted_scoped_pdu(text, m.scoped_pdu_len, sp);
}

UsmReply fail(UsmCause cause, UsmVerdict* verdict) {
    verdict->cause = cause;
    return UsmReply::failed;
}

// A Report of usmStatsUnknownEngineIDs: the engine to discover, or one the
// receiver no longer has.
UsmReply take_unknown_engine(UsmUser* user, UsmPeer* peer, UsmStep* step,
                             const V3Message& m, UsmVerdict* verdict) {
    // After discovery, this Report means that the receiver rejects the engine ID we hold. A
    // configured ID is not replaced, so the exchange ends; a learned one is forgotten and
    // discovery starts over, within the limit of kMostRelearned.
    if (step->step != UsmStep::Step::discover) {
        if (peer->configured) {
            return fail(UsmCause::unknown_engine_id, verdict);
        }
        if (step->relearned >= kMostRelearned) {
            return UsmReply::ignored;
        }
        step->relearned++;
        usm_peer_forget(peer);
        begin_step(user, *peer, UsmStep::Step::discover, step);
        return UsmReply::next_step;
    }
    // The ID comes from the message's security parameters, not from the PDU. An unusable one is
    // ignored rather than failed, so a later reply can still complete the discovery.
    if (m.engine_id_len < kMinEngineId || m.engine_id_len > kMaxEngineId ||
        !usm_peer_learn_engine(*user, m.engine_id, m.engine_id_len, peer)
             .ok()) {
        return UsmReply::ignored;
    }
    // The time is passed as unauthenticated: usm_accept_reply lets no authenticated message
    // through during discovery. A user without authentication has no time window to meet and goes
    // straight to the inform.
    usm_peer_learn_time(m.engine_boots, m.engine_time, false, peer);
    begin_step(user, *peer,
               user->auth ? UsmStep::Step::synchronize : UsmStep::Step::inform,
               step);
    return UsmReply::next_step;
}

UsmReply take_report(UsmUser* user, UsmPeer* peer, UsmStep* step,
                     const V3Message& m, bool authenticated,
                     const IncomingPdu& pdu, UsmVerdict* verdict) {
    ObjectId counter;
    uint8_t tag;
    BerReader value;
    // Reading moves the reader, and pdu is const, so a copy is read. Only the first binding is
    // looked at.
    BerReader bindings = pdu.bindings;
    if (!next_binding(&bindings, &counter, &tag, &value)) {
        return UsmReply::ignored;
    }
    const auto is = [&counter](const uint32_t* arcs, size_t n) {
        return oid_equal(counter, arcs, n);
    };
    if (is(kUnknownEngineIds, std::size(kUnknownEngineIds))) {
        return take_unknown_engine(user, peer, step, m, verdict);
    }
    if (is(kNotInTimeWindows, std::size(kNotInTimeWindows))) {
        // Only the receiver itself, proven by its digest, sets our clock;
        // the answer to synchronisation is expected, a later one a resync.
        if (!authenticated) {
            return UsmReply::ignored;
        }
        // The answer to synchronisation is not counted. From relearned 0, three such Reports to
        // the inform are followed, and the fourth is ignored; new engine discoveries use up the
        // same allowance.
        if (step->step == UsmStep::Step::inform) {
            if (step->relearned >= kMostRelearned) {
                return UsmReply::ignored;
            }
            step->relearned++;
        }
        // The time must be learned before begin_step, which copies the peer's boots and current
        // time into the new message.
        usm_peer_learn_time(m.engine_boots, m.engine_time, true, peer);
        begin_step(user, *peer, UsmStep::Step::inform, step);
        return UsmReply::next_step;
    }
    // The counters from here on name a disagreement about the user or keys that sending again
    // would not settle, so each ends the exchange with its own cause.
    if (is(kUnknownUserNames, std::size(kUnknownUserNames))) {
        return fail(UsmCause::unknown_user, verdict);
    }
    if (is(kWrongDigests, std::size(kWrongDigests))) {
        return fail(UsmCause::wrong_digest, verdict);
    }
    if (is(kUnsupportedSecLevels, std::size(kUnsupportedSecLevels))) {
        return fail(UsmCause::security_level, verdict);
    }
    if (is(kDecryptionErrors, std::size(kDecryptionErrors))) {
        return fail(UsmCause::decryption, verdict);
    }
    return UsmReply::ignored;
}

const char* level_name(const UsmUser& user) {
    return user.priv ? "authPriv" : user.auth ? "authNoPriv" : "noAuthNoPriv";
}

}  // namespace

void usm_step_start(UsmUser* user, const UsmPeer& peer, UsmStep* step) {
    // This is the only reset, so the limit covers the whole exchange and not each step.
    step->relearned = 0;
    UsmStep::Step first = UsmStep::Step::inform;
    if (peer.state == UsmPeer::State::unknown) {
        // A peer that is already ready skips both preliminary steps and gets the inform at once.
        first = UsmStep::Step::discover;
    } else if (!usm_peer_ready(*user, peer)) {
        first = UsmStep::Step::synchronize;
    }
    begin_step(user, peer, first, step);
}

Problem usm_encode_step(const UsmUser& user, const UsmPeer& peer,
                        const UsmStep& step, const PduFields& inform,
                        uint8_t* scratch, uint8_t* buf, size_t cap,
                        size_t* len) {
    UsmEnvelope e{};
    e.msg_id = step.msg_id;
    e.salt = step.salt;
    if (step.step == UsmStep::Step::discover) {
        // RFC 3414 section 4: no engine ID, no user, no bindings, and
        // asking for a Report.
        e.flags = kMsgFlagReportable;
        // The probe borrows the inform's request ID, but its Report is matched by msg_id:
        // usm_accept_reply compares request IDs for Responses only.
        PduFields probe{};
        probe.tag = kTagGetRequest;
        probe.request_id = inform.request_id;
        const ScopedPduFields fields{nullptr, 0, nullptr, 0, probe};
        return usm_encode(user, e, fields, scratch, buf, cap, len);
    }
    e.engine_id = peer.engine_id;
    e.engine_id_len = peer.engine_id_len;
    e.boots = step.sent_boots;
    e.time = step.sent_time;
    e.flags = static_cast<uint8_t>(usm_level_flags(user) | kMsgFlagReportable);
    e.auth_key = peer.auth_key;
    e.priv_key = peer.priv_key;
    // Synchronisation carries the inform's own PDU too, with boots and time 0. A receiver that
    // answers it with a Response instead of a Report has therefore acknowledged the inform, and
    // usm_accept_reply takes it so.
    const ScopedPduFields fields{peer.engine_id, peer.engine_id_len,
                                 user.context, user.context_len, inform};
    return usm_encode(user, e, fields, scratch, buf, cap, len);
}

UsmReply usm_accept_reply(UsmUser* user, UsmPeer* peer, UsmStep* step,
                          uint8_t* d, size_t n, const V3Message& m,
                          int32_t request_id, UsmVerdict* verdict) {
    if (m.security_model != kSecurityModelUsm || m.msg_id != step->msg_id) {
        return UsmReply::ignored;
    }
    const bool authenticated = (m.flags & kMsgFlagAuth) != 0;
    const bool encrypted = (m.flags & kMsgFlagPriv) != 0;
    // USM has no level with privacy but without authentication, and the flag has to agree with the
    // form the PDU was decoded in.
    if ((encrypted && !authenticated) || encrypted != m.encrypted) {
        return UsmReply::ignored;
    }
    // During discovery there is no key for the receiver's engine yet to check a digest with. The
    // check has to come before open_scoped_pdu, because the digest covers the ciphertext, which
    // decryption overwrites.
    if (authenticated && (step->step == UsmStep::Step::discover ||
                          !authentic(*user, *peer, d, n, m))) {
        return UsmReply::ignored;
    }
    ScopedPdu sp;
    if (!open_scoped_pdu(*user, *peer, m, encrypted, &sp)) {
        return UsmReply::ignored;
    }
    // Set before the PDU is judged, so it stays true even if the reply is then ignored.
    verdict->opened = true;
    if (sp.pdu.tag == kTagResponse) {
        // Only an answer at our own security level, to our inform.
        if (step->step == UsmStep::Step::discover ||
            authenticated != user->auth || encrypted != user->priv ||
            sp.pdu.request_id != request_id) {
            return UsmReply::ignored;
        }
        if (sp.pdu.error_status != 0) {
            verdict->error_status = sp.pdu.error_status;
            return fail(UsmCause::error_status, verdict);
        }
        return UsmReply::acknowledged;
    }
    if (sp.pdu.tag != kTagReport) {
        return UsmReply::ignored;
    }
    // Unlike a Response, a Report may come below our own security level: a receiver that does not
    // know the engine or user has no key to authenticate it with. take_report is told whether it
    // was authenticated.
    return take_report(user, peer, step, m, authenticated, sp.pdu, verdict);
}

const char* usm_step_name(UsmStep::Step step) {
    switch (step) {
        case UsmStep::Step::discover:
            return "engine discovery";
        case UsmStep::Step::synchronize:
            return "time synchronisation";
        case UsmStep::Step::inform:
            break;
    }
    return "the inform";
}

void usm_describe_refusal(const UsmUser& user, UsmCause cause,
                          const char* where, TextBuffer* out) {
    const Shown name =
        shown_n(reinterpret_cast<const char*>(user.name), user.name_len);
    out->clear();
    switch (cause) {
        case UsmCause::unknown_engine_id:
            out->append_format(
                "%s does not have the engine ID given for it "
                "(engine-id)",
                where);
            return;
        case UsmCause::unknown_user:
            out->append_format("receiver %s does not know user %s", where,
                               name.text);
            return;
        case UsmCause::wrong_digest:
            out->append_format(
                "wrong authentication passphrase, key or "
                "authentication protocol for user %s at %s",
                name.text, where);
            return;
        case UsmCause::security_level:
            out->append_format("receiver %s does not accept user %s at %s",
                               where, name.text, level_name(user));
            return;
        case UsmCause::decryption:
            out->append_format(
                "receiver %s could not decrypt: wrong privacy "
                "passphrase or key for user %s",
                where, name.text);
            return;
        // Leaves out empty: the status is in the verdict, which this function is not given.
        case UsmCause::error_status:
            break;
    }
}

const char* usm_silence_hint(const UsmUser& user, UsmStep::Step step) {
    if (step == UsmStep::Step::discover) {
        return " (is an SNMPv3 receiver listening there?)";
    }
    // Without authentication there is no passphrase to suspect and no synchronisation step, so
    // this comes before the tests on the step and on privacy.
    if (!user.auth) {
        return " (check that the receiver has this user at noAuthNoPriv)";
    }
    if (step == UsmStep::Step::synchronize) {
        return " (check the user, its security level and the authentication "
               "passphrase on both sides)";
    }
    if (user.priv) {
        return " (check the user, its security level and both passphrases on "
               "both sides: a wrong privacy passphrase draws no answer)";
    }
    return " (check the user, its security level and the authentication "
           "passphrase on both sides)";
}

}  // namespace netmgt
