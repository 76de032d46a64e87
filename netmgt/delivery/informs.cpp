/*
 * Drives informs from first copy to outcome. informs_begin ties a job to a slot in the receiver's
 * exchange table and sends the first copy; informs_take_arrivals matches replies to slots,
 * informs_tend resends or gives up by the clock, and informs_next_wake tells when the next copy
 * falls due. An exchange ends through release, while the job keeps one bit per receiver in its
 * pending, running, acknowledged and refused masks. A slot is in use while its job pointer is set,
 * and in_flight counts those slots, so both must change together.
 */
#include "delivery/informs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/secret_memory.h"
#include "base/system_error.h"
#include "base/text_buffer.h"
#include "delivery/debug_log.h"
#include "delivery/sending.h"
#include "wire/incoming_message.h"

namespace netmgt {

namespace {

// Indexed by the error-status value of a Response, so the SNMP protocol fixes the order and
// entries must not be moved: 5 has to give genErr and 18 inconsistentName.
constexpr const char* kErrorStatusNames[] = {
    "noError",
    "tooBig",
    "noSuchName",
    "badValue",
    "readOnly",
    "genErr",
    "noAccess",
    "wrongType",
    "wrongLength",
    "wrongEncoding",
    "wrongValue",
    "noCreation",
    "inconsistentValue",
    "resourceUnavailable",
    "commitFailed",
    "undoFailed",
    "authorizationError",
    "notWritable",
    "inconsistentName",
};

// The number comes from the receiver's answer, so it is checked before indexing: -1 and 19 both
// give "unknown".
const char* error_status_name(int32_t status) {
    constexpr size_t n = sizeof kErrorStatusNames / sizeof kErrorStatusNames[0];
    if (status >= 0 && static_cast<size_t>(status) < n) {
        return kErrorStatusNames[status];
    }
    return "unknown";
}

bool is_v3(const Session* s) { return s->settings.version == SnmpVersion::v3; }

// Comes last in ending an exchange, since the job cannot be reached through e afterwards. Only the
// job pointer is cleared; old ids stay in the slot, so a search must test job first.
void release(Receiver* r, Exchange* e) {
    e->job = nullptr;
    r->in_flight--;
}

// The finished line goes to job_fail through "%s", so that a percent sign in a receiver's text is
// not read as a format. Afterwards e->job is null, so callers must set any job state first.
__attribute__((format(printf, 4, 5))) void fail_exchange(Session* s, size_t i,
                                                         Exchange* e,
                                                         const char* format,
                                                         ...) {
    char line[kFailureTextSize];
    va_list args;
    va_start(args, format);
    TextBuffer(line).append_vformat(format, args);
    va_end(args);
    job_fail(e->job, i, NETMGT_ERR_UNACKNOWLEDGED, 0, "%s", line);
    release(&s->receivers[i], e);
}

// Receiver i has bit i in the job's masks: receiver 2 moves 0x4 from running to acknowledged. The
// shift needs i below 32.
void acknowledge(Session* s, size_t i, Exchange* e) {
    const uint32_t bit = uint32_t{1} << i;
    e->job->running &= ~bit;
    e->job->acknowledged |= bit;
    release(&s->receivers[i], e);
}

void fail_with_error_status(Session* s, size_t i, Exchange* e, int32_t status) {
    e->job->refused |= uint32_t{1} << i;
    fail_exchange(s, i, e, "%s answered the inform with error-status %d (%s)",
                  s->receivers[i].where, status, error_status_name(status));
}

void fail_refused(Session* s, size_t i, Exchange* e) {
    fail_exchange(s, i, e, "%s refused the inform (port unreachable)",
                  s->receivers[i].where);
}

// The message of the exchange's current step, in the message buffer.
Problem encode_copy(Session* s, size_t i, const Exchange& e, MessageLength* m) {
    EncodedOid kept;
    const PduFields pdu =
        job_pdu(*e.job, s->enterprise_oid, kTagInform, e.request_id, &kept);
    if (!is_v3(s)) {
        return encode_for(s, i, pdu, m);
    }
    const Problem p = usm_encode_step(s->usm, s->receivers[i].peer, e.usm, pdu,
                                      s->secrets.scoped, s->secrets.message,
                                      kMaxMessageSize, &m->len);
    // The whole SNMPv3 message counts as secret. The length is set before the check so that
    // wipe_unmade receives it on failure too.
    m->secret_len = m->len;
    if (!p.ok()) {
        wipe_unmade(s, m);
    }
    return p;
}

// A copy that left: the inform itself (not an SNMPv3 step before it) is
// sent with its first copy; any later one is a copy sent again.
void count_copy(Session* s, Exchange* e) {
    // send_copy has already raised attempts, so the first copy of a step arrives here as 1 and
    // does not count as sent again.
    if (e->attempts > 1) {
        s->counts.retransmitted++;
    }
    if (!is_v3(s) || e->usm.step == UsmStep::Step::inform) {
        count_left(s, e->job);
    }
}

// Sends one copy without waiting: a copy the socket has no room for is as
// good as lost, and the next one is due after the same interval.
void send_copy(Session* s, size_t i, Exchange* e) {
    MessageLength m{};
    Problem p = encode_copy(s, i, *e, &m);
    if (!p.ok()) {
        e->job->refused |= uint32_t{1} << i;
        fail_exchange(s, i, e, "the inform to %s could not be made: %s",
                      s->receivers[i].where, p.reason);
        return;
    }
    p = send_message(s, i, m, Deadline{0});
    // Counted and timed whether or not the copy left, so a full socket uses up an attempt and the
    // next try still waits a whole interval.
    e->attempts++;
    e->next_copy = deadline_after(s->settings.copy_interval_ms);
    if (p.ok()) {
        count_copy(s, e);
    }
    if (p.ok() || p.sys_errno == ETIMEDOUT) {
        return;
    }
    if (p.sys_errno == ECONNREFUSED) {
        fail_refused(s, i, e);
        return;
    }
    fail_exchange(s, i, e, "cannot send to %s: %s", s->receivers[i].where,
                  system_error_text(p.sys_errno).text);
}

Exchange* free_slot(Receiver* r) {
    // The table is allocated on first use and zeroed, so every slot starts free. Until then
    // exchanges is null, and the scanning loops rely on in_flight being 0 to stay off it.
    if (r->exchanges == nullptr) {
        r->exchanges = static_cast<Exchange*>(
            std::calloc(kInformWindow, sizeof(Exchange)));
        if (r->exchanges == nullptr) {
            return nullptr;
        }
    }
    for (size_t k = 0; k < kInformWindow; k++) {
        if (r->exchanges[k].job == nullptr) {
            return &r->exchanges[k];
        }
    }
    return nullptr;
}

// How many informs may be in flight to receiver i: one while its SNMPv3
// engine is still being learned, so that one exchange learns it for all.
size_t window(const Session* s, size_t i) {
    if (is_v3(s) && !usm_peer_ready(s->usm, s->receivers[i].peer)) {
        return 1;
    }
    return kInformWindow;
}

}  // namespace

// On false the job's masks are unchanged, so the receiver is still pending and the call can be
// repeated later. A failed allocation ends the same way as a full window.
bool informs_begin(Session* s, Job* job, size_t i) {
    Receiver& r = s->receivers[i];
    if (r.in_flight >= window(s, i)) {
        return false;
    }
    Exchange* e = free_slot(&r);
    if (e == nullptr) {
        return false;
    }
    *e = Exchange{};
    e->job = job;
    e->request_id = next_request_id(s);
    e->step_started_ms = monotonic_ms();
    if (is_v3(s)) {
        usm_step_start(&s->usm, r.peer, &e->usm);
    }
    r.in_flight++;
    const uint32_t bit = uint32_t{1} << i;
    job->pending &= ~bit;
    job->running |= bit;
    // Comes after the bookkeeping because the first copy may fail outright, and release then
    // lowers in_flight again. The result is still true, since the receiver is no longer pending.
    send_copy(s, i, e);
    return true;
}

namespace {

// What to check goes once at the end of the job's line, not after each
// receiver that was silent.
constexpr char kCommunityHint[] =
    " (if it is up, check that its access rules take this community: "
    "snmptrapd needs authCommunity log)";

// Time runs from the start of the current step, not of the job. An elapsed 12345 ms prints as
// 12.3: 12345 / 1000 is 12 and 345 / 100 is 3, cut off rather than rounded.
void give_up(Session* s, size_t i, Exchange* e) {
    const Receiver& r = s->receivers[i];
    const int64_t elapsed = monotonic_ms() - e->step_started_ms;
    const char* plural = e->attempts == 1 ? "" : "s";
    const auto seconds = static_cast<long long>(elapsed / 1000);
    const auto tenths = static_cast<long long>(elapsed % 1000 / 100);
    Job* job = e->job;
    if (!is_v3(s) || e->usm.step == UsmStep::Step::inform) {
        job->hint =
            is_v3(s) ? usm_silence_hint(s->usm, e->usm.step) : kCommunityHint;
        fail_exchange(s, i, e,
                      "no acknowledgement from %s after %d attempt%s in "
                      "%lld.%lld s",
                      r.where, e->attempts, plural, seconds, tenths);
        return;
    }
    job->hint = usm_silence_hint(s->usm, e->usm.step);
    fail_exchange(s, i, e,
                  "no answer to %s from %s after %d attempt%s in %lld.%lld s",
                  usm_step_name(e->usm.step), r.where, e->attempts, plural,
                  seconds, tenths);
}

}  // namespace

void informs_tend(Session* s) {
    for (size_t i = 0; i < s->receivers.count; i++) {
        Receiver& r = s->receivers[i];
        // The in_flight test also guards the table pointer, and ends the scan once a give-up or
        // failed send releases the last exchange.
        for (size_t k = 0; r.in_flight > 0 && k < kInformWindow; k++) {
            Exchange* e = &r.exchanges[k];
            if (e->job == nullptr) {
                continue;
            }
            const bool due = remaining_ms(e->next_copy) <= 0;
            // The last copy still gets a full interval to be answered. With retries 2, copies
            // leave while attempts is 0, 1 and 2; when the next falls due attempts is 3 and the
            // exchange ends. A passed job deadline ends it even when no copy is due.
            if (remaining_ms(e->job->deadline) <= 0 ||
                (due && e->attempts > s->settings.retries)) {
                give_up(s, i, e);
            } else if (due) {
                send_copy(s, i, e);
            }
        }
    }
}

namespace {

// Needs an allocated table, which holds while in_flight is above 0. SNMPv3 replies are matched by
// msg_id, others by request_id.
Exchange* exchange_with(Receiver* r, bool v3, int32_t id) {
    for (size_t k = 0; k < kInformWindow; k++) {
        Exchange* e = &r->exchanges[k];
        if (e->job != nullptr && (v3 ? e->usm.msg_id : e->request_id) == id) {
            return e;
        }
    }
    return nullptr;
}

// A Response from the receiver's address (the socket is connected) with
// one of our request-ids and our community.  Anything else is ignored.
void take_community_reply(Session* s, size_t i, const uint8_t* d, size_t n) {
    Receiver& r = s->receivers[i];
    CommunityMessage reply;
    // Version 1 on the wire means SNMPv2c. The lengths are compared before memcmp, so it runs only
    // on communities of equal length. A repeated Response is dropped further down, because the
    // first one released the exchange.
    if (!decode_community_message(d, n, &reply) || reply.version != 1 ||
        reply.pdu.tag != kTagResponse ||
        reply.community_len != r.community_len ||
        std::memcmp(reply.community, r.community, r.community_len) != 0) {
        return;
    }
    Exchange* e = exchange_with(&r, false, reply.pdu.request_id);
    if (e == nullptr) {
        return;
    }
    if (reply.pdu.error_status != 0) {
        fail_with_error_status(s, i, e, reply.pdu.error_status);
        return;
    }
    acknowledge(s, i, e);
}

void take_usm_reply(Session* s, size_t i, uint8_t* d, size_t n) {
    Receiver& r = s->receivers[i];
    V3Message m;
    Exchange* e = nullptr;
    if (decode_v3_message(d, n, &m)) {
        e = exchange_with(&r, true, m.msg_id);
    }
    if (e == nullptr) {
        if (s->debug_level > 0) {
            debug_received(s, i, d, n, false);
        }
        return;
    }
    UsmVerdict verdict{};
    const UsmReply reply = usm_accept_reply(&s->usm, &r.peer, &e->usm, d, n, m,
                                            e->request_id, &verdict);
    if (s->debug_level > 0) {
        debug_received(s, i, d, n, verdict.opened);
    }
    switch (reply) {
        case UsmReply::ignored:
            return;
        case UsmReply::next_step:
            // The new step gets a full set of copies and its own clock, while the job's deadline
            // stays as it was. Its first copy leaves at once instead of waiting for next_copy.
            e->attempts = 0;
            e->step_started_ms = monotonic_ms();
            send_copy(s, i, e);
            return;
        case UsmReply::acknowledged:
            acknowledge(s, i, e);
            return;
        case UsmReply::failed:
            break;
    }
    // Only a failed reply gets here; an error-status is reported by number and name, other causes
    // in the words of usm_describe_refusal.
    if (verdict.cause == UsmCause::error_status) {
        fail_with_error_status(s, i, e, verdict.error_status);
        return;
    }
    char line[512];
    TextBuffer text(line);
    usm_describe_refusal(s->usm, verdict.cause, r.where, &text);
    fail_exchange(s, i, e, "%s", line);
}

// Every exchange with receiver i ends the same way when its socket reports
// an error: no datagram can come back any more.
void fail_all(Session* s, size_t i, int err) {
    Receiver& r = s->receivers[i];
    for (size_t k = 0; r.in_flight > 0 && k < kInformWindow; k++) {
        Exchange* e = &r.exchanges[k];
        if (e->job == nullptr) {
            continue;
        }
        if (err == ECONNREFUSED) {
            fail_refused(s, i, e);
        } else {
            fail_exchange(s, i, e, "cannot receive from %s: %s", r.where,
                          system_error_text(err).text);
        }
    }
}

}  // namespace

// With nothing in flight the socket is not read at all, which also keeps the reply handlers off a
// null exchange table. The first datagram is tried even when the deadline has passed.
void informs_take_arrivals(Session* s, size_t i, size_t budget,
                           Deadline deadline) {
    Receiver& r = s->receivers[i];
    uint8_t* d = s->secrets.datagram;
    for (size_t taken = 0; taken < budget && r.in_flight > 0; taken++) {
        // A flood must not stretch the caller's time-out.
        if (taken > 0 && remaining_ms(deadline) <= 0) {
            return;
        }
        size_t len = 0;
        // Asks for one byte more than the largest message, so an oversized datagram shows as a len
        // above kMaxMessageSize and is dropped instead of parsed cut short. The buffer must hold
        // that extra byte.
        const Problem p = udp_receive(r.socket, d, kMaxMessageSize + 1, &len);
        if (!p.ok()) {
            fail_all(s, i, p.sys_errno);
            return;
        }
        if (len == 0) {
            return;
        }
        if (len <= kMaxMessageSize) {
            if (is_v3(s)) {
                take_usm_reply(s, i, d, len);
            } else {
                if (s->debug_level > 0) {
                    debug_received(s, i, d, len, false);
                }
                take_community_reply(s, i, d, len);
            }
        }
        // A Response echoes the community.
        wipe(d, len <= kMaxMessageSize ? len : kMaxMessageSize + 1);
    }
}

// Only next_copy is considered. Job deadlines, on which informs_tend also acts, have to be in wake
// already.
Deadline informs_next_wake(const Session* s, Deadline wake) {
    for (size_t i = 0; i < s->receivers.count; i++) {
        const Receiver& r = s->receivers[i];
        for (size_t k = 0; r.in_flight > 0 && k < kInformWindow; k++) {
            if (r.exchanges[k].job != nullptr) {
                wake = earlier(wake, r.exchanges[k].next_copy);
            }
        }
    }
    return wake;
}

void informs_cancel(Session* s, Job* job) {
    for (size_t i = 0; i < s->receivers.count; i++) {
        Receiver& r = s->receivers[i];
        for (size_t k = 0; r.in_flight > 0 && k < kInformWindow; k++) {
            // Released without recording a failure or an acknowledgement; a late answer then finds
            // no exchange and is ignored.
            if (r.exchanges[k].job == job) {
                release(&r, &r.exchanges[k]);
            }
        }
    }
    // Pending receivers have no exchange to release, so clearing their bits is what drops them.
    job->running = 0;
    job->pending = 0;
}

}  // namespace netmgt
