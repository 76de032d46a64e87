/*
 * Turns a job's notification into datagrams and notes on the job how each receiver fared. For each
 * pending receiver send_traps makes sure of a socket, encodes, sends, and then settles the
 * receiver's bit. encode_for and send_message share the session's one message buffer, so a message
 * has to be sent before the next is encoded; MessageLength carries between them how much to send
 * and how much to wipe.
 */
#include "delivery/sending.h"

#include <netinet/in.h>
#include <sys/epoll.h>

#include <cerrno>
#include <cstring>

#include "base/secret_memory.h"
#include "base/system_error.h"
#include "delivery/debug_log.h"
#include "usm/usm_message.h"

namespace netmgt {

namespace {

// An SNMPv1 trap carries the originator's IPv4 address: the origin when it
// is an IPv4 literal, else this host's address on the way to the receiver.
void set_agent_addr(const Job& job, UdpSocket socket, PduFields* pdu) {
    std::memset(pdu->agent_addr, 0, sizeof pdu->agent_addr);
    if (job.has_address) {
        std::memcpy(pdu->agent_addr, job.address, 4);
        return;
    }
    Address local;
    if (udp_local_address(socket, &local).ok() &&
        local.addr.ss_family == AF_INET) {
        std::memcpy(
            pdu->agent_addr,
            &reinterpret_cast<const sockaddr_in*>(&local.addr)->sin_addr, 4);
    }
}

}  // namespace

int32_t next_request_id(Session* s) {
    // Ids run from 1 to 0x7FFFFFFF, so they stay positive as int32_t: after 0x7FFFFFFF the sum is
    // masked to 0, and 1 is used.
    s->next_request_id = (s->next_request_id + 1) & 0x7FFFFFFFu;
    if (s->next_request_id == 0) {
        s->next_request_id = 1;
    }
    return static_cast<int32_t>(s->next_request_id);
}

Problem ensure_socket(Session* s, size_t i) {
    Receiver& r = s->receivers[i];
    if (r.socket.fd >= 0) {
        return {};
    }
    const Problem p = udp_open(r.address, &r.socket);
    if (!p.ok()) {
        r.socket_errno = p.sys_errno;
        return p;
    }
    r.socket_errno = 0;
    // A socket that opens only now was passed over when the session's sockets were first watched.
    watch_socket(s, s->event_fd, i);
    return {};
}

void watch_socket(const Session* s, int event_fd, size_t i) {
    const int fd = s->receivers[i].socket.fd;
    if (event_fd < 0 || fd < 0 || s->settings.notify != Notify::inform) {
        return;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    // The receiver's index tags the event; opening_watch tags the look-up with UINT64_MAX, so the
    // two cannot be confused.
    ev.data.u64 = i;
    epoll_ctl(event_fd, EPOLL_CTL_ADD, fd, &ev);
}

Problem encode_for(Session* s, size_t i, PduFields pdu, MessageLength* out) {
    uint8_t* message = s->secrets.message;
    if (s->settings.version == SnmpVersion::v3) {
        // Wiped whole, as every SNMPv3 message is.
        const Problem p =
            usm_encode_trap(&s->usm, pdu, s->one_shot, s->secrets.scoped,
                            message, kMaxMessageSize, &out->len);
        out->secret_len = out->len;
        if (!p.ok()) {
            wipe_unmade(s, out);
        }
        return p;
    }
    const Receiver& r = s->receivers[i];
    const CommunityHeader h{message_version(s->settings.version), r.community,
                            r.community_len};
    BerWriter w = ber_writer(message, kMaxMessageSize);
    out->secret_len = put_community_message(&w, h, pdu);
    out->len = w.len;
    if (w.overflow) {
        out->secret_len = w.len;
        wipe_unmade(s, out);
        return failure(NETMGT_ERR_TOO_BIG, "the message does not fit");
    }
    return {};
}

void wipe_unmade(Session* s, MessageLength* m) {
    // The length is capped so that the wipe stays inside the buffer even when encoding reports
    // more than fits.
    wipe(s->secrets.message,
         m->secret_len < kMaxMessageSize ? m->secret_len : kMaxMessageSize);
    *m = MessageLength{};
}

Problem send_message(Session* s, size_t i, MessageLength m, Deadline deadline) {
    Problem p = ensure_socket(s, i);
    if (p.ok()) {
        const UdpSocket socket = s->receivers[i].socket;
        p = udp_send(socket, s->secrets.message, m.len, deadline);
        // On a connected UDP socket this error can come from an earlier datagram that was refused.
        // Reporting it clears it, so one more try can send this message.
        if (p.sys_errno == ECONNREFUSED) {
            p = udp_send(socket, s->secrets.message, m.len, deadline);
        }
    }
    if (s->debug_level > 0) {
        debug_sent(s, i, m.len, p);
    }
    // The PDU after the community is no secret of the session's (an SNMPv3
    // plaintext is wiped where it is encrypted).
    wipe(s->secrets.message, m.secret_len);
    return p;
}

void count_left(Session* s, Job* job) {
    // A job counts as sent once, however many receivers it goes to.
    if (!job->left && job->spool_receiver < 0 && !job->is_flush) {
        job->left = true;
        s->counts.sent++;
    }
}

void fail_send(Session* s, Job* job, size_t i, const Problem& p) {
    const char* where = s->receivers[i].where;
    // Tested first, so a time-out is reported as such whatever code p carries.
    if (p.sys_errno == ETIMEDOUT) {
        job_fail(job, i, NETMGT_ERR_TIMEOUT, p.sys_errno,
                 "could not send to %s in time", where);
    } else if (p.code == NETMGT_ERR_SOCKET) {
        job_fail(job, i, p.code, p.sys_errno, "cannot send to %s: %s", where,
                 system_error_text(p.sys_errno).text);
    } else {
        job_fail(job, i, p.code, p.sys_errno, "%s for %s", p.reason, where);
    }
}

void send_traps(Session* s, Job* job, Deadline deadline) {
    const uint8_t tag =
        s->settings.version == SnmpVersion::v1 ? kTagTrapV1 : kTagTrapV2;
    for (size_t i = 0; i < s->receivers.count; i++) {
        const uint32_t bit = uint32_t{1} << i;
        if ((job->pending & bit) == 0) {
            continue;
        }
        // The PDU may point into this, so it has to live until the message is encoded.
        EncodedOid kept;
        PduFields pdu =
            job_pdu(*job, s->enterprise_oid, tag, next_request_id(s), &kept);
        Problem p = ensure_socket(s, i);
        if (p.ok() && tag == kTagTrapV1) {
            set_agent_addr(*job, s->receivers[i].socket, &pdu);
        }
        MessageLength m{};
        if (p.ok()) {
            p = encode_for(s, i, pdu, &m);
        }
        if (p.ok()) {
            p = send_message(s, i, m, deadline);
        }
        // Traps get no answer, so leaving the socket counts as acknowledged. A time-out while the
        // job still has time changes no bit: the receiver stays pending, and a later queue pass
        // tries it again.
        if (p.ok()) {
            job->pending &= ~bit;
            job->acknowledged |= bit;
            count_left(s, job);
        } else if (p.sys_errno != ETIMEDOUT ||
                   remaining_ms(job->deadline) <= 0) {
            fail_send(s, job, i, p);
        }
    }
}

}  // namespace netmgt
