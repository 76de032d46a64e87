#include "transport/resolve.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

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

// Looks up the names among parts, those whose address out[i] is still
// empty, all at once within timeout_ms.  Kept apart from the literals'
// path: its tables would take a plain trap's stack a page deeper.
[[gnu::noinline]] Problem look_up_names(const DestinationParts* parts, size_t n,
                                        int64_t timeout_ms, Address* out,
                                        size_t* failed) {
    constexpr size_t kMaxLookUps = 64;
    LookUp* look_ups[kMaxLookUps] = {};
    size_t index_of[kMaxLookUps];
    gaicb* requests[kMaxLookUps];
    size_t pending = 0;
    for (size_t i = 0; i < n; i++) {
        if (out[i].len != 0) {
            continue;
        }
        if (pending == kMaxLookUps) {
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
        look_ups[pending] = l;
        index_of[pending] = i;
        requests[pending] = &l->request;
        pending++;
    }
    Problem result;
    if (pending > 0) {
        result = failure(NETMGT_ERR_RESOLVE, "look-up not started");
        if (getaddrinfo_a(GAI_NOWAIT, requests, static_cast<int>(pending),
                          nullptr) == 0) {
            result = {};
            const Deadline deadline = deadline_after(timeout_ms);
            for (size_t k = 0; k < pending && result.ok(); k++) {
                // gai_suspend returns when any request ends, so wait on
                // each in turn until it has ended or the time is up.
                while (gai_error(requests[k]) == EAI_INPROGRESS) {
                    const int64_t left = remaining_ms(deadline);
                    if (left <= 0) {
                        *failed = index_of[k];
                        result =
                            failure(NETMGT_ERR_RESOLVE, "timed out", ETIMEDOUT);
                        break;
                    }
                    // glibc adds the wait to its clock: keep it modest.
                    const timespec wait =
                        timespec_of_ms(left < 3600000 ? left : 3600000);
                    gai_suspend(&requests[k], 1, &wait);
                }
                const int rc = gai_error(requests[k]);
                if (result.ok() && rc != 0) {
                    *failed = index_of[k];
                    result = failure(NETMGT_ERR_RESOLVE, gai_strerror(rc));
                }
            }
        }
    }
    for (size_t k = 0; k < pending; k++) {
        if (gai_error(requests[k]) == EAI_INPROGRESS &&
            gai_cancel(requests[k]) != EAI_CANCELED) {
            continue;  // still in glibc's hands
        }
        if (result.ok()) {
            take_address(requests[k]->ar_result, &out[index_of[k]]);
        }
        if (requests[k]->ar_result != nullptr) {
            freeaddrinfo(requests[k]->ar_result);
        }
        std::free(look_ups[k]);
    }
    return result;
}

}  // namespace

Problem resolve_destinations(const DestinationParts* parts, size_t n,
                             int64_t timeout_ms, Address* out, size_t* failed) {
    *failed = 0;
    bool names = false;
    for (size_t i = 0; i < n; i++) {
        out[i] = Address{};
        Problem problem;
        if (!convert_literal(parts[i], &out[i], &problem)) {
            names = true;
        } else if (!problem.ok()) {
            *failed = i;
            return problem;
        }
    }
    if (names) {
        const Problem p = look_up_names(parts, n, timeout_ms, out, failed);
        if (!p.ok()) {
            return p;
        }
    }
    for (size_t i = 0; i < n; i++) {
        set_port(&out[i], parts[i].port);
    }
    return {};
}

void show_address(const Address& a, char* out, size_t cap) {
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
        text[n] = '\0';
        if (cap > 0) {
            const size_t copied = n < cap ? n : cap - 1;
            std::memcpy(out, text, copied);
            out[copied] = '\0';
        }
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
    std::snprintf(out, cap, "[%s%s]:%u", host, zone, port);
}

}  // namespace netmgt
