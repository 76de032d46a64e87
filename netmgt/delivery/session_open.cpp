// Opening a session: what the configuration file says of the destination,
// its receivers parsed, resolved and connected, their communities, and the
// SNMPv3 user's keys.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/deadline.h"
#include "base/host_values.h"
#include "base/secret_memory.h"
#include "config/config_file.h"
#include "delivery/debug_log.h"
#include "delivery/session.h"
#include "delivery/spooling.h"
#include "text/shown_text.h"
#include "transport/destination.h"
#include "transport/resolve.h"
#include "wire/message.h"

namespace netmgt {

namespace {

__attribute__((format(printf, 3, 4))) Problem fail(Session* s, int32_t code,
                                                   const char* format, ...) {
    char* text = s->error_text;
    text[0] = '\0';
    va_list args;
    va_start(args, format);
    append_vformat(text, kErrorTextSize, format, args);
    va_end(args);
    return failure(code, text);
}

// The URI's community, else the destination's, else NETMGT_COMMUNITY,
// else "public".
bool take_community(const DestinationParts& parts,
                    const DestinationSettings& settings, Receiver* r) {
    const uint8_t* bytes = parts.community;
    size_t n = parts.community_len;
    if (!parts.has_community && settings.has_community) {
        bytes = settings.community;
        n = settings.community_len;
    } else if (!parts.has_community) {
        // secure_getenv: a program running with raised privileges takes no
        // community from its caller's environment.
        const char* setting = secure_getenv("NETMGT_COMMUNITY");
        const char* text =
            setting != nullptr && setting[0] != '\0' ? setting : "public";
        bytes = reinterpret_cast<const uint8_t*>(text);
        n = std::strlen(text);
        if (n > kMaxCommunity) {
            return false;
        }
    }
    std::memcpy(r->community, bytes, n);
    r->community_len = n;
    return true;
}

// A path as messages show it: the home directory as "~".
Shown shown_path(const char* path) {
    const char* home = secure_getenv("HOME");
    const size_t n = home != nullptr ? std::strlen(home) : 0;
    if (n > 1 && std::strncmp(path, home, n) == 0 && path[n] == '/') {
        Shown s;
        s.text[0] = '\0';
        append_plain(s.text, sizeof s.text, "~");
        append_shown(s.text, sizeof s.text, path + n, std::strlen(path + n));
        return s;
    }
    return shown(path);
}

Problem resolve_failure(Session* s, const Config* config,
                        const DestinationParts& parts, const Problem& p,
                        int64_t look_up_ms) {
    char within[32];
    format_seconds(look_up_ms, within, sizeof within);
    const bool timed_out = p.sys_errno == ETIMEDOUT;
    // A text that names no block and no host may be a misspelt name.
    if (config != nullptr && config->present && !config->found) {
        const Shown host = shown(parts.host);
        const Shown path = shown_path(config->path);
        return timed_out ? fail(s, p.code,
                                "\"%s\" is not a destination in %s and did "
                                "not resolve within %s",
                                host.text, path.text, within)
                         : fail(s, p.code,
                                "\"%s\" is not a destination in %s and does "
                                "not resolve: %s",
                                host.text, path.text, p.reason);
    }
    return timed_out ? fail(s, p.code,
                            "destination host \"%s\" did not resolve within "
                            "%s",
                            shown(parts.host).text, within)
                     : fail(s, p.code,
                            "destination host \"%s\" does not resolve: %s",
                            shown(parts.host).text, p.reason);
}

// Parses each destination text and resolves them together.
Problem prepare_receivers(Session* s, const Config* config,
                          const char* const* texts,
                          const DestinationSettings& settings,
                          int64_t look_up_ms, DestinationParts* parts,
                          Address* addresses) {
    for (size_t i = 0; i < s->receiver_count; i++) {
        Receiver& r = s->receivers[i];
        describe_destination(texts[i], r.shown, sizeof r.shown);
        const Problem p = parse_destination(texts[i], &parts[i]);
        if (!p.ok()) {
            return fail(s, p.code, "bad destination \"%s\": %s", r.shown,
                        p.reason);
        }
        if (!take_community(parts[i], settings, &r)) {
            return fail(s, NETMGT_ERR_ARGUMENT,
                        "NETMGT_COMMUNITY is longer than 255 bytes");
        }
    }
    size_t failed = 0;
    const Problem p = resolve_destinations(parts, s->receiver_count,
                                           look_up_ms, addresses, &failed);
    if (p.code == NETMGT_ERR_RESOLVE) {
        return resolve_failure(s, config, parts[failed], p, look_up_ms);
    }
    if (!p.ok()) {
        return fail(s, p.code, "bad destination \"%s\": %s",
                    s->receivers[failed].shown, p.reason);
    }
    return {};
}

// Sockets open now; one that does not is tried again at each send, which
// then names the reason.
void connect_receivers(Session* s, const Address* addresses) {
    for (size_t i = 0; i < s->receiver_count; i++) {
        Receiver& r = s->receivers[i];
        r.address = addresses[i];
        show_address(r.address, r.where, sizeof r.where);
        r.socket.fd = -1;
        r.socket_errno = 0;
        const Problem p = udp_open(r.address, &r.socket);
        if (!p.ok()) {
            r.socket_errno = p.sys_errno;
        }
    }
}

MessageBound bound_for(const Session& s, const Receiver& r) {
    MessageBound b{};
    b.version = message_version(s.settings.version);
    b.community_len = r.community_len;
    if (s.settings.version == SnmpVersion::v3) {
        b.engine_id_len = usm_engine_id_bound(s.usm);
        b.user_len = s.usm.name_len;
        b.context_name_len = s.usm.context_len;
        b.auth_params_len = usm_auth_params_len(s.usm);
        b.encrypted = s.usm.priv;
    }
    return b;
}

Problem prepare_usm(Session* s, const DestinationSettings& settings) {
    const bool for_traps = settings.notify == Notify::trap;
    Problem p = usm_user_prepare(settings.usm, for_traps, s->enterprise,
                                 s->secrets.user_keys, &s->usm);
    for (size_t i = 0; p.ok() && !for_traps && i < s->receiver_count; i++) {
        p = usm_peer_start(s->usm, &s->secrets.peer_auth_keys[i],
                           &s->secrets.peer_priv_keys[i],
                           &s->receivers[i].peer);
    }
    if (!p.ok()) {
        return fail(s, p.code, "SNMPv3 for \"%s\": %s", s->receivers[0].shown,
                    p.reason);
    }
    return {};
}

// What the file says, read when there is one: its path, its blocks and
// the settings chosen from them, kept off the stack since they hold secrets.
struct FileSettings {
    char path[kMaxPath + 1];
    Config config;
    DestinationSettings settings;
};

// Finds the file to read, without a path's worth of stack or any heap when
// there is none: the usual path fits the short buffer.  A path that may not
// (a long NETMGT_CONFIG, or a home directory too long for the user's file
// to be looked for there) is found again in the heap's.  *file is null when
// there is no file.
Problem find_file(Session* s, FileSettings** file) {
    *file = nullptr;
    char path[256];
    const bool found = find_config_file(path, sizeof path);
    const char* home = secure_getenv("HOME");
    const bool longer =
        (found && strnlen(path, sizeof path) + 1 == sizeof path) ||
        (secure_getenv("NETMGT_CONFIG") == nullptr && home != nullptr &&
         std::strlen(home) + 32 >= sizeof path);
    if (!found && !longer) {
        return {};
    }
    auto* f = static_cast<FileSettings*>(std::malloc(sizeof(FileSettings)));
    if (f == nullptr) {
        return fail(s, NETMGT_ERR_NO_MEMORY, "out of memory");
    }
    if (!longer) {
        std::memcpy(f->path, path, std::strlen(path) + 1);
    } else if (!find_config_file(f->path, sizeof f->path)) {
        std::free(f);
        return {};
    }
    *file = f;
    return {};
}

Problem open_with(Session* s, const char* destination, int64_t look_up_ms,
                  const Config* config, const DestinationSettings& settings) {
    const char* texts[kMaxAddresses] = {destination};
    s->receiver_count = 1;
    if (config != nullptr && config->found) {
        s->receiver_count = config->named.address_count;
        for (size_t i = 0; i < s->receiver_count; i++) {
            texts[i] = config->named.addresses[i];
        }
    }
    s->settings = DeliverySettings{settings.version, settings.notify,
                                   settings.timeout_ms, settings.retries,
                                   settings.acknowledge_any};
    s->debug_level = debug_level_for(settings.debug_level);
    s->enterprise = config != nullptr ? chosen_enterprise(*config, settings)
                                      : built_in_enterprise();
    encode_enterprise(s->enterprise, &s->enterprise_oid);
    const bool secrets = secrets_open(s->receiver_count, &s->secrets);
    // Zeroed here rather than by calloc, which would call memset: one more
    // page of the C library for a plain trap to touch.
    s->receivers = static_cast<Receiver*>(
        std::malloc(s->receiver_count * sizeof(Receiver)));
    if (s->receivers != nullptr) {
        wipe(s->receivers, s->receiver_count * sizeof(Receiver));
    }
    auto* parts = static_cast<DestinationParts*>(
        std::malloc(s->receiver_count * sizeof(DestinationParts)));
    auto* addresses = static_cast<Address*>(
        std::malloc(s->receiver_count * sizeof(Address)));
    Problem p;
    if (!secrets || s->receivers == nullptr || parts == nullptr ||
        addresses == nullptr) {
        p = fail(s, NETMGT_ERR_NO_MEMORY, "out of memory");
    }
    for (size_t i = 0; p.ok() && i < s->receiver_count; i++) {
        s->receivers[i].socket.fd = -1;
        s->receivers[i].community = s->secrets.communities + i * kCommunitySlot;
    }
    if (p.ok()) {
        p = prepare_receivers(s, config, texts, settings, look_up_ms, parts,
                              addresses);
    }
    if (p.ok()) {
        connect_receivers(s, addresses);
    }
    if (p.ok() && settings.version == SnmpVersion::v3) {
        p = prepare_usm(s, settings);
    }
    if (p.ok() && settings.has_spool) {
        const Shown path = shown_path(settings.spool);
        std::memcpy(s->spool_shown, path.text, sizeof s->spool_shown);
        p = spooling_open(s, settings, destination);
    }
    if (p.ok() && s->debug_level > 0 && !debug_open(s)) {
        p = fail(s, NETMGT_ERR_NO_MEMORY, "out of memory");
    }
    std::free(parts);
    std::free(addresses);
    return p;
}

// Reads the configuration file, if there is one, and opens with what it
// says; its secrets are wiped once the session has what it needs.
Problem open_from_file(Session* s, const char* destination,
                       int64_t look_up_ms) {
    FileSettings* file = nullptr;
    Problem p = find_file(s, &file);
    if (!p.ok()) {
        return p;
    }
    if (file == nullptr) {
        return open_with(s, destination, look_up_ms, nullptr,
                         kDefaultSettings);
    }
    file->config.spool_directories = nullptr;
    p = read_config_file(file->path, destination, &file->config);
    if (!p.ok()) {
        p = fail(s, p.code, "%s", p.reason);
    } else {
        choose_settings(file->config, &file->settings);
        p = open_with(s, destination, look_up_ms, &file->config,
                      file->settings);
        wipe_settings_secrets(&file->settings);
    }
    wipe_config_secrets(&file->config);
    std::free(file);
    return p;
}

}  // namespace

Session* session_open(const char* destination, int64_t look_up_ms) {
    // Zeroed by wipe rather than calloc's memset, a page of the C library
    // that a plain trap would touch for this alone.
    auto* s = static_cast<Session*>(std::malloc(sizeof(Session)));
    if (s == nullptr) {
        return nullptr;
    }
    wipe(s, sizeof *s);
    s->event_fd = -1;
    s->next_request_id = static_cast<uint32_t>(random_request_id());
    const Problem p = open_from_file(s, destination, look_up_ms);
    if (!p.ok()) {
        session_set_error(s, p.code, 0, p.sys_errno, p.reason);
        s->open_failed = true;
        return s;
    }
    session_clear_error(s);
    return s;
}

size_t session_bindings_limit(Session* s, const Notification& n) {
    // The limit depends on the notification only through its agent number
    // (in snmpTrapOID.0, or SNMPv1's specific-trap), which a sender seldom
    // changes.
    if (s->has_limit && s->limit_agent == n.agent) {
        return s->bindings_limit;
    }
    size_t limit = kMaxMessageSize;
    for (size_t i = 0; i < s->receiver_count; i++) {
        const size_t most =
            largest_bindings_len(bound_for(*s, s->receivers[i]), n);
        limit = most < limit ? most : limit;
    }
    s->has_limit = true;
    s->limit_agent = n.agent;
    s->bindings_limit = limit;
    return limit;
}

}  // namespace netmgt
