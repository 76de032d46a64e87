/*
 * Delivers one notification to the receivers of a plan under a single deadline, as traps or as
 * informs. Traps are sent once to each receiver in turn, and a failure is noted without stopping
 * the rest. Informs run over a table of exchanges: send_informs sends a first copy to each
 * receiver, then waits on the unsettled sockets, where drain passes on replies and a timeout leads
 * to another copy or to giving up. Failures are gathered in the caller's error text, separated by
 * "; ". The message buffer and the table are static, so two deliveries must not run at the same
 * time.
 */
#include "delivery/delivery.h"

#include <netinet/in.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "base/deadline.h"
#include "base/host_values.h"
#include "text/shown_text.h"
#include "transport/udp_transport.h"
#include "usm/usm_session.h"
#include "wire/incoming_message.h"
#include "wire/message.h"

namespace netmgt {

namespace {

// Holds one encoded message at a time: each is sent before the next is encoded over it.
uint8_t message[kMaxMessageSize];

// Appends "; " and a receiver's failure to the error text.
__attribute__((format(printf, 3, 0))) void add_vfailure(char* error, size_t cap,
                                                        const char* format,
                                                        va_list args) {
    // Needs error to be a terminated string, which deliver sees to by emptying it first. Two
    // failures "a" and "b" end up as "a; b".
    if (error[0] != '\0') {
        append_plain(error, cap, "; ");
    }
    append_vformat(error, cap, format, args);
}

__attribute__((format(printf, 3, 4))) void add_failure(char* error, size_t cap,
                                                       const char* format,
                                                       ...) {
    va_list args;
    va_start(args, format);
    add_vfailure(error, cap, format, args);
    va_end(args);
}

// An SNMPv1 trap carries the originator's IPv4 address: the origin when it
// is an IPv4 literal, else this host's address on the way to the receiver.
void set_agent_addr(const Notification& n, UdpSocket s, PduFields* pdu) {
    std::memset(pdu->agent_addr, 0, sizeof pdu->agent_addr);
    if (n.has_address) {
        std::memcpy(pdu->agent_addr, n.address, 4);
        return;
    }
    Address local;
    if (udp_local_address(s, &local).ok() && local.addr.ss_family == AF_INET) {
        std::memcpy(
            pdu->agent_addr,
            &reinterpret_cast<const sockaddr_in*>(&local.addr)->sin_addr, 4);
    }
}

size_t encode_community(const DeliveryPlan& plan, const Receiver& r,
                        const PduFields& pdu) {
    const CommunityHeader h{message_version(plan.version), r.community,
                            r.community_len};
    BerWriter w = ber_writer(message, sizeof message);
    put_community_message(&w, h, pdu);
    // A length of 0 stands for a message that did not fit, which callers must check before
    // sending.
    return w.overflow ? 0 : w.len;
}

// ---- traps ----

Problem send_traps(const DeliveryPlan& plan, const Notification& n,
                   Deadline deadline, char* error, size_t cap) {
    Problem first;
    // Read once, so that the receivers are all told the same uptime for this notification.
    const uint32_t uptime = host_uptime_centiseconds();
    // The deadline covers the whole loop, so time spent on one receiver is gone for those after
    // it.
    for (size_t i = 0; i < plan.count; i++) {
        const Receiver& r = plan.receivers[i];
        UdpSocket s{-1};
        Problem p = udp_open(r.address, &s);
        if (p.ok()) {
            size_t len = 0;
            if (plan.version == SnmpVersion::v3) {
                p = usm_encode_trap(plan.usm, n, random_request_id(), uptime,
                                    message, sizeof message, &len);
            } else {
                PduFields pdu = notification_pdu(
                    n,
                    plan.version == SnmpVersion::v1 ? kTagTrapV1 : kTagTrapV2,
                    random_request_id(), uptime);
                // The socket has to be open by now, since its local address may be the one that
                // goes into the trap.
                if (plan.version == SnmpVersion::v1) {
                    set_agent_addr(n, s, &pdu);
                }
                len = encode_community(plan, r, pdu);
                if (len == 0) {
                    p = failure(NETMGT_ERR_TOO_BIG, "the message does not fit");
                }
            }
            if (p.ok()) {
                p = udp_send(s, message, len, deadline);
            }
            udp_close(&s);
        }
        if (p.ok()) {
            continue;
        }
        // A send that ran out of time gets a code of its own, whatever code it came with. The test
        // comes first so that it is not worded as a socket failure below.
        if (p.sys_errno == ETIMEDOUT) {
            p.code = NETMGT_ERR_TIMEOUT;
            add_failure(error, cap, "could not send to \"%s\" in time",
                        r.shown);
        } else if (p.code == NETMGT_ERR_SOCKET) {
            add_failure(error, cap, "%s to \"%s\" failed: %s", p.reason,
                        r.shown, std::strerror(p.sys_errno));
        } else {
            add_failure(error, cap, "%s for \"%s\"", p.reason, r.shown);
        }
        // The first failure decides the code returned, while the text goes on to name the later
        // ones too.
        if (first.ok()) {
            first = p;
        }
    }
    if (!first.ok()) {
        // The reason now points into the caller's buffer, so the returned Problem must not be read
        // after that buffer is gone or changed.
        first.reason = error;
    }
    return first;
}

// ---- informs ----

enum class Status : uint8_t { waiting, acknowledged, failed };

// The state of one inform to one receiver. It starts as waiting and ends as acknowledged or
// failed; only a waiting exchange is sent to or listened on by the main loop. request_id and
// uptime are fixed at the start, so community copies repeat them and a late answer to an early
// copy still counts.
struct Exchange {
    UdpSocket socket;
    Status status;
    int32_t request_id;
    uint32_t uptime;
    // Sends tried so far, including those that ran out of time.
    int32_t attempts;
    int64_t first_copy_ms;
    // When the wait for an answer to the latest copy ends; each send sets it anew.
    Deadline next_copy;
    UsmPeer peer;  // SNMPv3
};

// Indexed like plan.receivers, so plan.count must not exceed kMaxAddresses. That limit also holds
// for the arrays in send_informs.
Exchange exchanges[kMaxAddresses];

size_t encode_inform(const DeliveryPlan& plan, const Notification& n,
                     size_t i) {
    Exchange& e = exchanges[i];
    // SNMPv3 takes its request-id from the peer state, the community versions from the exchange.
    // Either way 0 means that no message was made.
    if (plan.version == SnmpVersion::v3) {
        size_t len = 0;
        const Problem p =
            usm_encode_request(plan.usm, &e.peer, n, e.peer.request_id,
                               e.uptime, message, sizeof message, &len);
        return p.ok() ? len : 0;
    }
    const PduFields pdu =
        notification_pdu(n, kTagInform, e.request_id, e.uptime);
    return encode_community(plan, plan.receivers[i], pdu);
}

// How messages name a receiver: its address and port.
struct Where {
    char text[80];
};

Where where(const DeliveryPlan& plan, size_t i) {
    Where w;
    show_address(plan.receivers[i].address, w.text, sizeof w.text);
    return w;
}

// The position in the table is the status number, so the order must not change: 5 is genErr and 18
// is inconsistentName. A negative status, or one from 19 up, gives "unknown".
const char* error_status_name(int32_t status) {
    static const char* const names[] = {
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
    if (status >= 0 &&
        static_cast<size_t>(status) < sizeof names / sizeof names[0]) {
        return names[status];
    }
    return "unknown";
}

// Marks receiver i failed, saying why.
__attribute__((format(printf, 4, 5))) void fail_exchange(size_t i, char* error,
                                                         size_t cap,
                                                         const char* format,
                                                         ...) {
    // Each call adds to the text, so it should run once for an exchange, at the moment it stops
    // waiting.
    va_list args;
    va_start(args, format);
    add_vfailure(error, cap, format, args);
    va_end(args);
    exchanges[i].status = Status::failed;
}

void fail_with_error_status(const DeliveryPlan& plan, size_t i, int32_t status,
                            char* error, size_t cap) {
    fail_exchange(i, error, cap,
                  "%s answered the inform with error-status %d (%s)",
                  where(plan, i).text, status, error_status_name(status));
}

void give_up(size_t i, char* error, size_t cap, const DeliveryPlan& plan) {
    const int64_t elapsed = monotonic_ms() - exchanges[i].first_copy_ms;
    // A receiver that cannot decrypt an inform only logs it: no Report
    // comes back, so the sender sees silence.
    const bool past_time_check =
        plan.version == SnmpVersion::v3 && plan.usm->priv &&
        exchanges[i].peer.step == UsmPeer::Step::inform;
    // The time is cut to tenths, not rounded: 4570 ms gives 4 and 570 / 100 = 5, shown as "4.5 s".
    fail_exchange(
        i, error, cap,
        "no acknowledgement from %s after %d attempt%s in %lld.%lld s%s",
        where(plan, i).text, exchanges[i].attempts,
        exchanges[i].attempts == 1 ? "" : "s",
        static_cast<long long>(elapsed / 1000),
        static_cast<long long>(elapsed % 1000 / 100),
        past_time_check ? " (a wrong privacy passphrase is one cause)" : "");
}

void fail_usm(const DeliveryPlan& plan, size_t i, UsmCause cause,
              int32_t status, char* error, size_t cap) {
    const Where at = where(plan, i);
    const Shown user = shown_n(reinterpret_cast<const char*>(plan.usm->user),
                               plan.usm->user_len);
    // Each cause must end in fail_exchange. One that fell out of the switch would leave the
    // exchange waiting, and copies would go on being sent to a receiver that has already refused.
    switch (cause) {
        case UsmCause::error_status:
            fail_with_error_status(plan, i, status, error, cap);
            return;
        case UsmCause::unknown_engine_id:
            fail_exchange(i, error, cap,
                          "%s does not have the engine ID given for it "
                          "(engine-id)",
                          at.text);
            return;
        case UsmCause::unknown_user:
            fail_exchange(i, error, cap, "receiver %s does not know user %s",
                          at.text, user.text);
            return;
        case UsmCause::wrong_digest:
            fail_exchange(i, error, cap,
                          "wrong authentication passphrase or key for user %s "
                          "at %s",
                          user.text, at.text);
            return;
        case UsmCause::security_level:
            fail_exchange(i, error, cap,
                          "receiver %s does not accept the security level of "
                          "user %s",
                          at.text, user.text);
            return;
        case UsmCause::decryption:
            fail_exchange(i, error, cap,
                          "receiver %s could not decrypt: wrong privacy "
                          "passphrase or key for user %s",
                          at.text, user.text);
            return;
    }
}

// Declared ahead because an SNMPv3 reply can call for the next message at once.
void send_copy(const DeliveryPlan& plan, const Notification& n, size_t i,
               Deadline deadline, char* error, size_t cap);

void take_usm_reply(const DeliveryPlan& plan, const Notification& n, size_t i,
                    uint8_t* d, size_t len, Deadline deadline, char* error,
                    size_t cap) {
    UsmCause cause = UsmCause::error_status;
    int32_t status = 0;
    // cause and status are passed on only for a failed reply. An ignored one leaves the exchange
    // and its timer as they were, so stray datagrams do not put off the next copy.
    switch (usm_accept_reply(plan.usm, &exchanges[i].peer, d, len, &cause,
                             &status)) {
        case UsmReply::ignored:
            return;
        case UsmReply::next_step:
            // Goes out without waiting for next_copy, and send_copy then starts a new wait for its
            // answer.
            send_copy(plan, n, i, deadline, error, cap);
            return;
        case UsmReply::acknowledged:
            exchanges[i].status = Status::acknowledged;
            return;
        case UsmReply::failed:
            fail_usm(plan, i, cause, status, error, cap);
            return;
    }
}

// A Response from the receiver's address (the socket is connected) with
// our request-id and, in SNMPv2c, our community.  Anything else is not the
// answer and is ignored.
void take_reply(const DeliveryPlan& plan, size_t i, const uint8_t* d,
                size_t len, char* error, size_t cap) {
    CommunityMessage reply;
    const Receiver& r = plan.receivers[i];
    // Version 1 on the wire is SNMPv2c. The lengths are compared before the bytes, so that memcmp
    // stays within both communities.
    if (!decode_community_message(d, len, &reply) || reply.version != 1 ||
        reply.pdu.tag != kTagResponse ||
        reply.pdu.request_id != exchanges[i].request_id ||
        reply.community_len != r.community_len ||
        std::memcmp(reply.community, r.community, r.community_len) != 0) {
        return;
    }
    // A matching reply with an error settles the exchange as failed: the receiver has answered,
    // and no further copy is sent.
    if (reply.pdu.error_status != 0) {
        fail_with_error_status(plan, i, reply.pdu.error_status, error, cap);
        return;
    }
    exchanges[i].status = Status::acknowledged;
}

void send_copy(const DeliveryPlan& plan, const Notification& n, size_t i,
               Deadline deadline, char* error, size_t cap) {
    Exchange& e = exchanges[i];
    const size_t len = encode_inform(plan, n, i);
    if (len == 0) {
        fail_exchange(i, error, cap,
                      "the inform to %s could not be made (libcrypto failed)",
                      where(plan, i).text);
        return;
    }
    Problem p = udp_send(e.socket, message, len, deadline);
    // Counted and timed before the outcome is looked at, so a send that ran out of time is treated
    // like a lost copy and retried when next_copy comes.
    e.attempts++;
    e.next_copy = deadline_after(plan.timeout_ms);
    if (p.ok() || p.sys_errno == ETIMEDOUT) {
        return;
    }
    // On a connected UDP socket, the ICMP error for an earlier datagram is reported by a later
    // call, so a refusal seen here may answer a previous copy.
    if (p.sys_errno == ECONNREFUSED) {
        fail_exchange(i, error, cap, "%s refused the inform (port unreachable)",
                      where(plan, i).text);
        return;
    }
    fail_exchange(i, error, cap, "send to %s failed: %s", where(plan, i).text,
                  std::strerror(p.sys_errno));
}

// Takes what arrived on receiver i's socket.
void drain(const DeliveryPlan& plan, const Notification& n, size_t i,
           Deadline deadline, char* error, size_t cap) {
    static uint8_t datagram[kMaxMessageSize + 1];
    // Reads until the socket has nothing more or the exchange is settled. Replies behind the one
    // that settled it are not read.
    while (exchanges[i].status == Status::waiting) {
        size_t len = 0;
        Problem p =
            udp_receive(exchanges[i].socket, datagram, sizeof datagram, &len);
        if (!p.ok()) {
            // The same late ICMP report as in send_copy, this time picked up by the receive.
            if (p.sys_errno == ECONNREFUSED) {
                fail_exchange(i, error, cap,
                              "%s refused the inform (port unreachable)",
                              where(plan, i).text);
            } else {
                fail_exchange(i, error, cap, "receive from %s failed: %s",
                              where(plan, i).text, std::strerror(p.sys_errno));
            }
            return;
        }
        if (len == 0) {
            return;
        }
        // A length beyond the buffer means that the datagram was not stored whole, so it is
        // dropped and the next one read.
        if (len > sizeof datagram) {
            continue;
        }
        if (plan.version == SnmpVersion::v3) {
            take_usm_reply(plan, n, i, datagram, len, deadline, error, cap);
        } else {
            take_reply(plan, i, datagram, len, error, cap);
        }
    }
}

bool finished(const DeliveryPlan& plan) {
    bool waiting = false;
    for (size_t i = 0; i < plan.count; i++) {
        // With acknowledge_any a single answer ends the wait, even while other receivers are still
        // open. Otherwise the wait lasts until no exchange is waiting, and a plan without
        // receivers is finished at once.
        if (exchanges[i].status == Status::acknowledged &&
            plan.acknowledge_any) {
            return true;
        }
        waiting = waiting || exchanges[i].status == Status::waiting;
    }
    return !waiting;
}

Problem send_informs(const DeliveryPlan& plan, const Notification& n,
                     Deadline deadline, char* error, size_t cap) {
    const uint32_t uptime = host_uptime_centiseconds();
    for (size_t i = 0; i < plan.count; i++) {
        Exchange& e = exchanges[i];
        // Clears what the previous delivery left in this slot. The descriptor is then set to -1,
        // since 0 would be a valid one.
        e = Exchange{};
        e.socket.fd = -1;
        e.status = Status::waiting;
        e.request_id = random_request_id();
        e.uptime = uptime;
        e.first_copy_ms = monotonic_ms();
        if (plan.version == SnmpVersion::v3) {
            usm_peer_start(plan.usm, &e.peer);
        }
        Problem p = udp_open(plan.receivers[i].address, &e.socket);
        // A receiver whose socket cannot be opened is marked failed, and the others are still
        // tried.
        if (!p.ok()) {
            fail_exchange(i, error, cap, "%s: cannot open a socket: %s",
                          where(plan, i).text, std::strerror(p.sys_errno));
            continue;
        }
        send_copy(plan, n, i, deadline, error, cap);
    }
    while (!finished(plan)) {
        // Wake for the first copy due, or the end.
        Deadline wake = deadline;
        UdpSocket sockets[kMaxAddresses];
        size_t index[kMaxAddresses];
        size_t k = 0;
        for (size_t i = 0; i < plan.count; i++) {
            if (exchanges[i].status == Status::waiting) {
                // Ends up as the earliest of the overall deadline and the due times of the waiting
                // exchanges, so no copy is sent late because of another receiver's longer wait.
                wake = earlier(wake, exchanges[i].next_copy);
                sockets[k] = exchanges[i].socket;
                // The sockets are packed without gaps, so index maps a position back to its
                // receiver. If receivers 0 and 2 are waiting, index is {0, 2} and ready 1 means
                // receiver 2.
                index[k++] = i;
            }
        }
        size_t ready = 0;
        Problem p = udp_wait(sockets, k, wake, &ready);
        if (p.ok()) {
            // One ready socket is handled per round; the list is then rebuilt, as the replies may
            // have settled exchanges or moved their timers.
            drain(plan, n, index[ready], deadline, error, cap);
            continue;
        }
        // An error other than the timeout concerns the wait as a whole, so the exchanges still
        // waiting fail together. The break leads to the cleanup below, which a return from here
        // would skip.
        if (p.sys_errno != ETIMEDOUT) {
            for (size_t j = 0; j < k; j++) {
                fail_exchange(index[j], error, cap, "waiting for %s failed: %s",
                              where(plan, index[j]).text,
                              std::strerror(p.sys_errno));
            }
            break;
        }
        // Time is up either for one copy or for the whole delivery. In the second case each
        // waiting exchange is given up, whatever attempts it has left.
        const bool out_of_time = remaining_ms(deadline) <= 0;
        for (size_t j = 0; j < k; j++) {
            const size_t i = index[j];
            if (exchanges[i].status != Status::waiting) {
                continue;
            }
            // With retries 2, an exchange is given up once three sends have been tried and the
            // wait after the latest is over. Until then a due copy is sent again, and an exchange
            // that is not yet due is left alone.
            if (out_of_time || (remaining_ms(exchanges[i].next_copy) <= 0 &&
                                exchanges[i].attempts > plan.retries)) {
                give_up(i, error, cap, plan);
            } else if (remaining_ms(exchanges[i].next_copy) <= 0) {
                send_copy(plan, n, i, deadline, error, cap);
            }
        }
    }
    bool any = false;
    bool all = true;
    for (size_t i = 0; i < plan.count; i++) {
        any = any || exchanges[i].status == Status::acknowledged;
        all = all && exchanges[i].status == Status::acknowledged;
        // Done for each exchange, settled or not, because the table is static and would otherwise
        // keep sockets and peer state after the call.
        udp_close(&exchanges[i].socket);
        usm_peer_wipe(&exchanges[i].peer);
    }
    // On success the text is emptied, since with acknowledge_any it may hold the failures of other
    // receivers. Without receivers, all stays true and any stays false.
    if (plan.acknowledge_any ? any : all) {
        error[0] = '\0';
        return {};
    }
    return failure(NETMGT_ERR_UNACKNOWLEDGED, error);
}

}  // namespace

Problem deliver(const DeliveryPlan& plan, const Notification& n,
                int64_t timeout_ms, char* error, size_t cap) {
    // error must have room for at least one byte, and emptying it here is what lets add_vfailure
    // tell the first failure from later ones.
    error[0] = '\0';
    // Turned into a fixed point in time once, so that sends, waits and retries all draw on the
    // same timeout_ms.
    const Deadline deadline = deadline_after(timeout_ms);
    if (plan.notify == Notify::trap) {
        return send_traps(plan, n, deadline, error, cap);
    }
    return send_informs(plan, n, deadline, error, cap);
}

}  // namespace netmgt
