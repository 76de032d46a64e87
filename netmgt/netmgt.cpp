// The library's public entry points and the one trap a process builds.
#include "netmgt.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "ber.h"
#include "destination.h"
#include "host_values.h"
#include "netmgt_config.h"
#include "object_id.h"
#include "trap_message.h"
#include "udp_send.h"

namespace {

using namespace netmgt;

constexpr uint32_t kEnterprise[] = {NETMGT_ENTERPRISE_ARCS};
constexpr size_t kEnterpriseCount = std::size(kEnterprise);
constexpr char kDefaultCommunity[] = "public";

enum class Phase { idle, started, sent };

struct Trap {
    Phase phase;
    sockaddr_storage addr;
    socklen_t addr_len;
    char shown_destination[320];  // community masked
    uint8_t community[kMaxCommunityLength];
    size_t community_len;
    int32_t attributes;
    size_t bindings_len;
    uint8_t bindings[kMaxMessageSize];  // every binding after sysUpTime.0
};

Trap trap;
uint8_t message[kMaxMessageSize];
char error_text[1024] = "no error";

__attribute__((format(printf, 4, 5))) int32_t fail(int32_t code,
                                                   int32_t attribute,
                                                   int sys_errno,
                                                   const char* format, ...) {
    netmgt_error = NetmgtError{code, attribute, sys_errno};
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(error_text, sizeof error_text, format, args);
    va_end(args);
    if (n >= static_cast<int>(sizeof error_text)) {
        std::memcpy(error_text + sizeof error_text - 4, "...", 4);
    }
    return 0;
}

int32_t succeed() {
    netmgt_error = NetmgtError{};
    std::strcpy(error_text, "no error");
    return 1;
}

// E.suffix, for the trap's own objects.
void enterprise_oid(const uint32_t* suffix, size_t count, ObjectId* out) {
    out->count = 0;
    oid_append(out, kEnterprise, kEnterpriseCount);
    oid_append(out, suffix, count);
}

// The URI's community, else the NETMGT_COMMUNITY setting, else "public".
int32_t take_community(const DestinationParts& parts) {
    const void* bytes = parts.community;
    size_t n = parts.community_len;
    if (!parts.has_community) {
        const char* setting = std::getenv("NETMGT_COMMUNITY");
        const char* text = setting != nullptr && setting[0] != '\0'
                               ? setting
                               : kDefaultCommunity;
        n = std::strlen(text);
        if (n > kMaxCommunityLength) {
            return fail(NETMGT_ERR_ARGUMENT, 0, 0,
                        "NETMGT_COMMUNITY is longer than 255 bytes");
        }
        bytes = text;
    }
    std::memcpy(trap.community, bytes, n);
    trap.community_len = n;
    return 1;
}

// snmpTrapOID.0, then origin, group, priority and, for an IPv4 origin,
// snmpTrapAddress.0.
void put_trap_bindings(BerWriter* w, const char* origin, int32_t agent,
                       const char* group, int32_t priority) {
    ObjectId oid;
    const uint32_t trap_suffix[] = {0, static_cast<uint32_t>(agent)};
    enterprise_oid(trap_suffix, std::size(trap_suffix), &oid);
    put_varbind_object_id(w, kSnmpTrapOid0, std::size(kSnmpTrapOid0), oid.arcs,
                          oid.count);
    const uint32_t origin_suffix[] = {1, 1, 0};
    enterprise_oid(origin_suffix, std::size(origin_suffix), &oid);
    put_varbind_octets(w, oid.arcs, oid.count, kTagOctetString, origin,
                       std::strlen(origin));
    const uint32_t group_suffix[] = {1, 2, 0};
    enterprise_oid(group_suffix, std::size(group_suffix), &oid);
    put_varbind_octets(w, oid.arcs, oid.count, kTagOctetString, group,
                       std::strlen(group));
    const uint32_t priority_suffix[] = {1, 3, 0};
    enterprise_oid(priority_suffix, std::size(priority_suffix), &oid);
    put_varbind_integer(w, oid.arcs, oid.count, kTagInteger, priority);
    in_addr address;
    if (inet_pton(AF_INET, origin, &address) == 1) {
        put_varbind_octets(w, kSnmpTrapAddress0, std::size(kSnmpTrapAddress0),
                           kTagIpAddress, &address, sizeof address);
    }
}

int32_t start_trap(const char* origin, int32_t agent, const char* group,
                   const char* destination, int32_t priority) {
    if (trap.phase != Phase::idle) {
        return fail(NETMGT_ERR_STARTED, 0, 0,
                    "a trap was already started in this process");
    }
    if (origin == nullptr || group == nullptr) {
        return fail(NETMGT_ERR_ARGUMENT, 0, 0, "no origin or no group text");
    }
    if (agent < 0) {
        return fail(NETMGT_ERR_ARGUMENT, 0, 0, "agent number %d is negative",
                    agent);
    }
    describe_destination(destination, trap.shown_destination,
                         sizeof trap.shown_destination);
    DestinationParts parts;
    DestinationProblem problem = parse_destination(destination, &parts);
    if (problem.code == NETMGT_OK) {
        problem = resolve_destination(parts, &trap.addr, &trap.addr_len);
    }
    if (problem.code == NETMGT_ERR_RESOLVE) {
        return fail(problem.code, 0, 0,
                    "destination host \"%s\" does not resolve: %s", parts.host,
                    problem.reason);
    }
    if (problem.code != NETMGT_OK) {
        return fail(problem.code, 0, 0, "bad destination \"%s\": %s",
                    trap.shown_destination, problem.reason);
    }
    if (!take_community(parts)) {
        return 0;
    }
    BerWriter w = ber_writer(trap.bindings, sizeof trap.bindings);
    put_trap_bindings(&w, origin, agent, group, priority);
    if (w.overflow ||
        trap_message_max_size(trap.community_len, w.len) > kMaxMessageSize) {
        return fail(NETMGT_ERR_TOO_BIG, 0, 0,
                    "origin and group texts are too long for one datagram "
                    "of %zu bytes",
                    kMaxMessageSize);
    }
    trap.bindings_len = w.len;
    trap.phase = Phase::started;
    return succeed();
}

int32_t not_started() {
    return fail(NETMGT_ERR_NOT_STARTED, 0, 0,
                trap.phase == Phase::sent ? "the trap was already sent"
                                          : "no trap was started");
}

int32_t append_attribute(const AttributeRecord& record) {
    if (trap.phase != Phase::started) {
        return not_started();
    }
    const int32_t position = trap.attributes + 1;
    if (std::memchr(record.name, '\0', sizeof record.name) == nullptr) {
        return fail(NETMGT_ERR_NAME, position, 0,
                    "attribute %d: name is not NUL-terminated within %zu bytes",
                    position, sizeof record.name);
    }
    AttributeProblem problem =
        check_attribute_value(record.type, record.length, record.value);
    ObjectId name;
    if (problem.code == NETMGT_OK) {
        problem = attribute_name_oid(kEnterprise, kEnterpriseCount, record.name,
                                     record.type, &name);
    }
    if (problem.code == NETMGT_ERR_TYPE) {
        return fail(problem.code, position, 0,
                    "attribute %d (\"%s\"): unknown type code %d", position,
                    record.name, record.type);
    }
    if (problem.code != NETMGT_OK) {
        return fail(problem.code, position, 0, "attribute %d (\"%s\"): %s",
                    position, record.name, problem.reason);
    }
    BerWriter w = ber_writer(trap.bindings + trap.bindings_len,
                             sizeof trap.bindings - trap.bindings_len);
    put_varbind_attribute(&w, name, record.type, record.value,
                          static_cast<size_t>(record.length));
    if (w.overflow ||
        trap_message_max_size(trap.community_len, trap.bindings_len + w.len) >
            kMaxMessageSize) {
        return fail(NETMGT_ERR_TOO_BIG, position, 0,
                    "attribute %d (\"%s\"): the trap would pass %zu bytes, "
                    "the most one datagram carries",
                    position, record.name, kMaxMessageSize);
    }
    trap.bindings_len += w.len;
    trap.attributes = position;
    return succeed();
}

int64_t milliseconds(const timeval& t) {
    int64_t ms = int64_t{t.tv_sec} * 1000 + t.tv_usec / 1000;
    return ms > 0 ? ms : 0;
}

int32_t send_trap(const timeval& timeout) {
    if (trap.phase != Phase::started) {
        return not_started();
    }
    const TrapHeader header{trap.community, trap.community_len,
                            random_request_id(), host_uptime_centiseconds()};
    BerWriter w = ber_writer(message, sizeof message);
    put_trap_message(&w, header, trap.bindings, trap.bindings_len);
    if (w.overflow) {
        return fail(NETMGT_ERR_TOO_BIG, 0, 0,
                    "the trap does not fit one datagram of %zu bytes",
                    kMaxMessageSize);
    }
    UdpSendResult sent = udp_send(trap.addr, trap.addr_len, message, w.len,
                                  milliseconds(timeout));
    if (sent.sys_errno == ETIMEDOUT) {
        return fail(NETMGT_ERR_TIMEOUT, 0, sent.sys_errno,
                    "could not send to \"%s\" within %lld ms",
                    trap.shown_destination,
                    static_cast<long long>(milliseconds(timeout)));
    }
    if (sent.failed_call != nullptr) {
        return fail(NETMGT_ERR_SOCKET, 0, sent.sys_errno,
                    "%s to \"%s\" failed: %s", sent.failed_call,
                    trap.shown_destination, std::strerror(sent.sys_errno));
    }
    trap.phase = Phase::sent;
    return succeed();
}

}  // namespace

extern "C" {

NetmgtError netmgt_error;

int32_t netmgt_start_trap(const char* origin, int32_t agent, int32_t,
                          const char* group, const char* destination, int32_t,
                          int32_t, int32_t priority, struct timeval) {
    return start_trap(origin, agent, group, destination, priority);
}

int32_t netmgt_build_report(AttributeRecord record, int32_t*) {
    return append_attribute(record);
}

int32_t netmgt_send_report(struct timeval timeout, int32_t, int32_t) {
    return send_trap(timeout);
}

const char* netmgt_sperror(void) { return error_text; }

}  // extern "C"
