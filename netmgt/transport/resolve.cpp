#include "transport/resolve.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/deadline.h"
#include "netmgt.h"
#include "text/ipv4_text.h"

namespace netmgt {

namespace {

// One asynchronous look-up.  glibc's look-up thread uses the request until
// it ends, so a request that is still running when the time is up is left
// to it (and to the end of the process) rather than freed under it.
struct LookUp {
    gaicb request;
    addrinfo hints;
    char name[kMaxHostLength + 1];
};

int family_of(AddressFamily family) {
    switch (family) {
        case AddressFamily::ipv4:
            return AF_INET;
        case AddressFamily::ipv6:
            return AF_INET6;
        case AddressFamily::any:
            break;
    }
    return AF_UNSPEC;
}

void set_port(Address* a, uint16_t port) {
    if (a->addr.ss_family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(&a->addr)->sin_port = htons(port);
    } else {
        reinterpret_cast<sockaddr_in6*>(&a->addr)->sin6_port = htons(port);
    }
}

// The first IPv4 address of a list, else the first.
void take_address(const addrinfo* found, Address* out) {
    const addrinfo* chosen = found;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            chosen = a;
            break;
        }
    }
    std::memcpy(&out->addr, chosen->ai_addr, chosen->ai_addrlen);
    out->len = chosen->ai_addrlen;
}

// An address literal needs no look-up.  Returns false for a name.
bool convert_literal(const DestinationParts& parts, Address* out,
                     Problem* problem) {
    uint8_t v4[4];
    if (!parts.bracketed && parse_ipv4(parts.host, v4)) {
        auto* sin = reinterpret_cast<sockaddr_in*>(&out->addr);
        sin->sin_family = AF_INET;
        std::memcpy(&sin->sin_addr, v4, 4);
        out->len = sizeof *sin;
        return true;
    }
    if (!parts.bracketed && std::strchr(parts.host, ':') == nullptr) {
        return false;
    }
    // getaddrinfo with AI_NUMERICHOST asks no name server; it also reads a
    // zone such as "%eth0" of a link-local address.
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(parts.host, nullptr, &hints, &found) != 0) {
        *problem = failure(NETMGT_ERR_DESTINATION, "not a valid IPv6 address");
        return true;
    }
    take_address(found, out);
    freeaddrinfo(found);
    return true;
}

// The names among parts that still need a look-up (those whose address
// out[i] is still empty), as requests for getaddrinfo_a.
struct LookUpList {
    static constexpr size_t kMax = 64;
    size_t count;
    LookUp* look_ups[kMax];
    size_t index_of[kMax];
    gaicb* requests[kMax];
};

Problem list_names(const DestinationParts* parts, size_t n, const Address* out,
                   LookUpList* list, size_t* failed) {
    list->count = 0;
    for (size_t i = 0; i < n; i++) {
        if (out[i].len != 0) {
            continue;
        }
        if (list->count == LookUpList::kMax) {
            *failed = i;
            return failure(NETMGT_ERR_DESTINATION, "too many host names");
        }
        auto* l = static_cast<LookUp*>(std::calloc(1, sizeof(LookUp)));
        if (l == nullptr) {
            *failed = i;
            return failure(NETMGT_ERR_RESOLVE, "out of memory", ENOMEM);
        }
        std::strcpy(l->name, parts[i].host);
        l->hints.ai_family = family_of(parts[i].family);
        l->hints.ai_socktype = SOCK_DGRAM;
        l->request.ar_name = l->name;
        l->request.ar_request = &l->hints;
        list->look_ups[list->count] = l;
        list->index_of[list->count] = i;
        list->requests[list->count] = &l->request;
        list->count++;
    }
    return {};
}

// How request k went, if it failed: still running (so out of time), or
// the resolver's reason.
bool request_failed(const LookUpList& list, size_t k, Problem* problem,
                    size_t* failed) {
    const int rc = gai_error(list.requests[k]);
    if (rc == 0) {
        return false;
    }
    *failed = list.index_of[k];
    *problem = rc == EAI_INPROGRESS
                   ? failure(NETMGT_ERR_RESOLVE, "timed out", ETIMEDOUT)
                   : failure(NETMGT_ERR_RESOLVE, gai_strerror(rc));
    return true;
}

// How the look-ups went, in the order of the receivers: the first that
// failed, else every address into out.
Problem take_answers(const LookUpList& list, Address* out, size_t* failed) {
    Problem p;
    for (size_t k = 0; k < list.count; k++) {
        if (request_failed(list, k, &p, failed)) {
            return p;
        }
    }
    for (size_t k = 0; k < list.count; k++) {
        take_address(list.requests[k]->ar_result, &out[list.index_of[k]]);
    }
    return {};
}

// Frees the requests that have ended; those still in glibc's hands are
// left to it.
void free_ended(const LookUpList& list) {
    for (size_t k = 0; k < list.count; k++) {
        if (gai_error(list.requests[k]) == EAI_INPROGRESS &&
            gai_cancel(list.requests[k]) != EAI_CANCELED) {
            continue;
        }
        if (list.requests[k]->ar_result != nullptr) {
            freeaddrinfo(list.requests[k]->ar_result);
        }
        std::free(list.look_ups[k]);
    }
}

// Looks up the names among parts all at once within timeout_ms.  Kept
// apart from the literals' path: its tables would take a plain trap's
// stack a page deeper.
[[gnu::noinline]] Problem look_up_names(const DestinationParts* parts, size_t n,
                                        int64_t timeout_ms, Address* out,
                                        size_t* failed) {
    LookUpList list;
    Problem result = list_names(parts, n, out, &list, failed);
    if (result.ok() && list.count > 0) {
        result = failure(NETMGT_ERR_RESOLVE, "look-up not started");
        if (getaddrinfo_a(GAI_NOWAIT, list.requests,
                          static_cast<int>(list.count), nullptr) == 0) {
            result = {};
            const Deadline deadline = deadline_after(timeout_ms);
            for (size_t k = 0; k < list.count; k++) {
                // gai_suspend returns when any request ends, so wait on
                // each in turn until it has ended or the time is up.
                int64_t left = remaining_ms(deadline);
                while (gai_error(list.requests[k]) == EAI_INPROGRESS &&
                       left > 0) {
                    // glibc adds the wait to its clock: keep it modest.
                    const timespec wait =
                        timespec_of_ms(left < 3600000 ? left : 3600000);
                    gai_suspend(&list.requests[k], 1, &wait);
                    left = remaining_ms(deadline);
                }
                if (request_failed(list, k, &result, failed)) {
                    break;
                }
            }
            if (result.ok()) {
                result = take_answers(list, out, failed);
            }
        }
    }
    free_ended(list);
    return result;
}

// Literals into out[i]; *names says whether any text needs a look-up.
Problem convert_literals(const DestinationParts* parts, size_t n, Address* out,
                         bool* names, size_t* failed) {
    *names = false;
    for (size_t i = 0; i < n; i++) {
        out[i] = Address{};
        Problem problem;
        if (!convert_literal(parts[i], &out[i], &problem)) {
            *names = true;
        } else if (!problem.ok()) {
            *failed = i;
            return problem;
        }
    }
    return {};
}

void set_ports(const DestinationParts* parts, size_t n, Address* out) {
    for (size_t i = 0; i < n; i++) {
        set_port(&out[i], parts[i].port);
    }
}

}  // namespace

// Shared by the session and glibc's notification thread, which runs once
// every request has ended: whichever lets go last frees it, so that a
// session closed during the look-up leaves nothing for that thread to
// write into.
struct BackgroundLookUp {
    int holders;  // only through std::atomic_ref
    int event_fd;
    LookUpList list;
};

namespace {

void let_go(BackgroundLookUp* b) {
    if (std::atomic_ref<int>(b->holders)
            .fetch_sub(1, std::memory_order_acq_rel) != 1) {
        return;
    }
    free_ended(b->list);
    close(b->event_fd);
    std::free(b);
}

void on_look_up_ended(sigval value) {
    auto* b = static_cast<BackgroundLookUp*>(value.sival_ptr);
    const uint64_t one = 1;
    // An eventfd's counter cannot overflow from one write a look-up.
    [[maybe_unused]] const ssize_t written =
        write(b->event_fd, &one, sizeof one);
    let_go(b);
}

}  // namespace

Problem resolve_destinations(const DestinationParts* parts, size_t n,
                             int64_t timeout_ms, Address* out, size_t* failed) {
    *failed = 0;
    bool names = false;
    Problem p = convert_literals(parts, n, out, &names, failed);
    if (p.ok() && names) {
        p = look_up_names(parts, n, timeout_ms, out, failed);
    }
    if (p.ok()) {
        set_ports(parts, n, out);
    }
    return p;
}

Problem resolve_start(const DestinationParts* parts, size_t n, Address* out,
                      size_t* failed, BackgroundLookUp** look_up) {
    *failed = 0;
    *look_up = nullptr;
    bool names = false;
    Problem p = convert_literals(parts, n, out, &names, failed);
    if (!p.ok() || !names) {
        if (p.ok()) {
            set_ports(parts, n, out);
        }
        return p;
    }
    // malloc, not new: the library needs no C++ runtime.
    auto* b =
        static_cast<BackgroundLookUp*>(std::malloc(sizeof(BackgroundLookUp)));
    if (b == nullptr) {
        return failure(NETMGT_ERR_RESOLVE, "out of memory", ENOMEM);
    }
    b->event_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    p = list_names(parts, n, out, &b->list, failed);
    if (p.ok() && b->event_fd < 0) {
        p = failure(NETMGT_ERR_RESOLVE, "no descriptor for the look-up", errno);
    }
    if (!p.ok()) {
        b->holders = 1;
        let_go(b);
        return p;
    }
    sigevent ended{};
    ended.sigev_notify = SIGEV_THREAD;
    ended.sigev_value.sival_ptr = b;
    ended.sigev_notify_function = on_look_up_ended;
    b->holders = 2;  // the session and the notification
    if (getaddrinfo_a(GAI_NOWAIT, b->list.requests,
                      static_cast<int>(b->list.count), &ended) != 0) {
        // Some requests may have been queued, and their notification may
        // still come: the look-up is left to it rather than freed here.
        return failure(NETMGT_ERR_RESOLVE, "look-up not started");
    }
    *look_up = b;
    return {};
}

int resolve_fd(const BackgroundLookUp* look_up) { return look_up->event_fd; }

bool resolve_ended(const BackgroundLookUp* look_up) {
    for (size_t k = 0; k < look_up->list.count; k++) {
        if (gai_error(look_up->list.requests[k]) == EAI_INPROGRESS) {
            return false;
        }
    }
    return true;
}

Problem resolve_finish(BackgroundLookUp* look_up, const DestinationParts* parts,
                       size_t n, Address* out, size_t* failed) {
    *failed = 0;
    const Problem p = take_answers(look_up->list, out, failed);
    if (p.ok()) {
        set_ports(parts, n, out);
    }
    let_go(look_up);
    return p;
}

void resolve_abandon(BackgroundLookUp* look_up) { let_go(look_up); }

void show_address(const Address& a, TextBuffer* out) {
    char host[INET6_ADDRSTRLEN] = "?";
    uint16_t port = 0;
    if (a.addr.ss_family == AF_INET) {
        // Written by hand: the C library's inet_ntop formats with sprintf,
        // which a plain trap's run does not otherwise need.
        const auto* sin = reinterpret_cast<const sockaddr_in*>(&a.addr);
        char text[16 + 1 + 5 + 1];
        uint8_t octets[4];
        std::memcpy(octets, &sin->sin_addr, 4);
        size_t n = format_ipv4(octets, text);
        text[n++] = ':';
        n += put_decimal(ntohs(sin->sin_port), text + n);
        out->append(text, n);
        return;
    }
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(&a.addr);
    inet_ntop(AF_INET6, &sin6->sin6_addr, host, sizeof host);
    port = ntohs(sin6->sin6_port);
    // A link-local address means nothing without its interface.
    char zone[IF_NAMESIZE + 1] = "";
    if (sin6->sin6_scope_id != 0 &&
        if_indextoname(sin6->sin6_scope_id, zone + 1) != nullptr) {
        zone[0] = '%';
    }
    out->append_format("[%s%s]:%u", host, zone, port);
}

}  // namespace netmgt
