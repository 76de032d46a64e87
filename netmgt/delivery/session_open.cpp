// Opening a session: what the configuration file and the program say of
// the destination, its receivers parsed, resolved and connected (or looked
// up in the background: delivery/opening.h), their communities, and the
// SNMPv3 user's keys.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/deadline.h"
#include "base/host_values.h"
#include "base/secret_memory.h"
#include "config/config_file.h"
#include "config/program_settings.h"
#include "delivery/debug_log.h"
#include "delivery/opening.h"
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
    TextBuffer text = s->error.scratch();
    va_list args;
    va_start(args, format);
    text.append_vformat(format, args);
    va_end(args);
    return failure(code, text.c_str());
}

// The URI's community, else the destination's, else NETMGT_COMMUNITY
// (unless the program said to read no environment), else "public".
bool take_community(const DestinationParts& parts,
                    const DestinationSettings& settings, bool use_environment,
                    Receiver* r) {
    const uint8_t* bytes = parts.community;
    size_t n = parts.community_len;
    if (!parts.has_community && settings.has_community) {
        bytes = settings.community;
        n = settings.community_len;
    } else if (!parts.has_community) {
        // secure_getenv: a program running with raised privileges takes no
        // community from its caller's environment.
        const char* setting =
            use_environment ? secure_getenv("NETMGT_COMMUNITY") : nullptr;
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
        TextBuffer text(s.text);
        text.append("~");
        append_shown(&text, path + n, std::strlen(path + n));
        return s;
    }
    return shown(path);
}

// What a look-up's failure says of the file that was read.
LookUpHint hint_of(const Config* config) {
    LookUpHint hint{};
    hint.not_in_file = config != nullptr && config->present && !config->found;
    if (hint.not_in_file) {
        hint.file = shown_path(config->path);
    }
    return hint;
}

// Parses each destination text and takes its community.
Problem parse_receivers(Session* s, const char* const* texts,
                        const DestinationSettings& settings,
                        bool use_environment, DestinationParts* parts) {
    for (size_t i = 0; i < s->receivers.count; i++) {
        Receiver& r = s->receivers[i];
        TextBuffer described(r.shown);
        describe_destination(texts[i], &described);
        const Problem p = parse_destination(texts[i], &parts[i]);
        if (!p.ok()) {
            return fail(s, p.code, "bad destination \"%s\": %s", r.shown,
                        p.reason);
        }
        if (!take_community(parts[i], settings, use_environment, &r)) {
            return fail(s, NETMGT_ERR_ARGUMENT,
                        "NETMGT_COMMUNITY is longer than 255 bytes");
        }
    }
    return {};
}

// A resolver's refusal that is about a destination text, not a look-up.
Problem bad_destination(Session* s, const Problem& p, size_t failed) {
    return fail(s, p.code, "bad destination \"%s\": %s",
                s->receivers[failed].shown, p.reason);
}

// Resolves the receivers together, within look_up_ms, and connects them.
// hint, if given, is what a failed look-up says of the file; else config
// says it.
Problem resolve_and_connect(Session* s, const Config* config,
                            const LookUpHint* hint,
                            const DestinationParts* parts, int64_t look_up_ms,
                            Address* addresses) {
    size_t failed = 0;
    const Problem p = resolve_destinations(parts, s->receivers.count,
                                           look_up_ms, addresses, &failed);
    if (p.code == NETMGT_ERR_RESOLVE) {
        return look_up_failure(s, hint != nullptr ? *hint : hint_of(config),
                               parts[failed], p, look_up_ms);
    }
    if (!p.ok()) {
        return bad_destination(s, p, failed);
    }
    connect_receivers(s, addresses);
    return {};
}

// Starts the look-up that netmgt_session_start leaves to the background;
// the session takes parts and addresses when it goes on, and is connected
// at once when no name needs one.
Problem start_look_up(Session* s, const OpenRequest& request,
                      const LookUpHint& hint, DestinationParts** parts,
                      Address** addresses) {
    size_t failed = 0;
    BackgroundLookUp* look_up = nullptr;
    const Problem p = resolve_start(*parts, s->receivers.count, *addresses,
                                    &failed, &look_up);
    if (p.code == NETMGT_ERR_RESOLVE) {
        return look_up_failure(s, hint, (*parts)[failed], p,
                               request.look_up_ms);
    }
    if (!p.ok()) {
        return bad_destination(s, p, failed);
    }
    if (look_up == nullptr) {
        connect_receivers(s, *addresses);
        return {};
    }
    auto* o = static_cast<Opening*>(std::malloc(sizeof(Opening)));
    if (o == nullptr) {
        resolve_abandon(look_up);
        return fail(s, NETMGT_ERR_NO_MEMORY, "out of memory");
    }
    *o = Opening{look_up,
                 deadline_after(request.look_up_ms),
                 request.look_up_ms,
                 hint,
                 *parts,
                 *addresses};
    *parts = nullptr;
    *addresses = nullptr;
    opening_begin(s, o);
    return {};
}

}  // namespace

Problem look_up_failure(Session* s, const LookUpHint& hint,
                        const DestinationParts& parts, const Problem& p,
                        int64_t look_up_ms) {
    char within[32];
    TextBuffer within_text(within);
    format_seconds(look_up_ms, &within_text);
    const bool timed_out = p.sys_errno == ETIMEDOUT;
    const Shown host = shown(parts.host);
    // A text that names no block and no host may be a misspelt name.
    if (hint.not_in_file) {
        return timed_out ? fail(s, p.code,
                                "\"%s\" is not a destination in %s and did "
                                "not resolve within %s",
                                host.text, hint.file.text, within)
                         : fail(s, p.code,
                                "\"%s\" is not a destination in %s and does "
                                "not resolve: %s",
                                host.text, hint.file.text, p.reason);
    }
    return timed_out
               ? fail(s, p.code,
                      "destination host \"%s\" did not resolve within "
                      "%s",
                      host.text, within)
               : fail(s, p.code, "destination host \"%s\" does not resolve: %s",
                      host.text, p.reason);
}

void connect_receivers(Session* s, const Address* addresses) {
    for (size_t i = 0; i < s->receivers.count; i++) {
        Receiver& r = s->receivers[i];
        r.address = addresses[i];
        TextBuffer where(r.where);
        show_address(r.address, &where);
        r.socket.fd = -1;
        r.socket_errno = 0;
        const Problem p = udp_open(r.address, &r.socket);
        if (!p.ok()) {
            r.socket_errno = p.sys_errno;
        }
    }
}

namespace {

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
    for (size_t i = 0; p.ok() && !for_traps && i < s->receivers.count; i++) {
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

// The receivers (the block's addresses, else the destination text)
// parsed, resolved or looked up in the background, and connected; then
// the SNMPv3 user and the spool.  hint, if given, is what a failed look-up
// says of the file; else config says it.
Problem open_with(Session* s, const OpenRequest& request, const Config* config,
                  const DestinationSettings& settings, const LookUpHint* hint,
                  bool use_environment) {
    const char* texts[kMaxAddresses] = {request.destination};
    s->receivers.count = 1;
    if (config != nullptr && config->found && config->named.address_count > 0) {
        s->receivers.count = config->named.address_count;
        for (size_t i = 0; i < s->receivers.count; i++) {
            texts[i] = config->named.addresses[i];
        }
    }
    s->settings =
        DeliverySettings{settings.version, settings.notify, settings.timeout_ms,
                         settings.retries, settings.acknowledge_any};
    s->debug_level = debug_level_for(settings.debug_level);
    s->enterprise = config != nullptr ? chosen_enterprise(*config, settings)
                                      : built_in_enterprise();
    encode_enterprise(s->enterprise, &s->enterprise_oid);
    const bool secrets = secrets_open(s->receivers.count, &s->secrets);
    // Zeroed here rather than by calloc, whose memset costs a one-process
    // trap three more page faults (bench/run, row 1).
    s->receivers.list = static_cast<Receiver*>(
        std::malloc(s->receivers.count * sizeof(Receiver)));
    if (s->receivers.list != nullptr) {
        wipe(s->receivers.list, s->receivers.count * sizeof(Receiver));
    }
    auto* parts = static_cast<DestinationParts*>(
        std::malloc(s->receivers.count * sizeof(DestinationParts)));
    auto* addresses = static_cast<Address*>(
        std::malloc(s->receivers.count * sizeof(Address)));
    Problem p;
    if (!secrets || s->receivers.list == nullptr || parts == nullptr ||
        addresses == nullptr) {
        p = fail(s, NETMGT_ERR_NO_MEMORY, "out of memory");
    }
    for (size_t i = 0; p.ok() && i < s->receivers.count; i++) {
        s->receivers[i].socket.fd = -1;
        s->receivers[i].community = s->secrets.communities + i * kCommunitySlot;
    }
    if (p.ok()) {
        p = parse_receivers(s, texts, settings, use_environment, parts);
    }
    if (p.ok() && !request.background) {
        p = resolve_and_connect(s, config, hint, parts, request.look_up_ms,
                                addresses);
    }
    if (p.ok() && settings.version == SnmpVersion::v3) {
        p = prepare_usm(s, settings);
    }
    if (p.ok() && settings.has_spool) {
        const Shown path = shown_path(settings.spool);
        std::memcpy(s->spool.shown, path.text, sizeof s->spool.shown);
        p = spooling_open(s, settings, request.destination);
    }
    // Last, so that a session that failed to open has no look-up going on.
    if (p.ok() && request.background) {
        p = start_look_up(s, request, hint != nullptr ? *hint : hint_of(config),
                          &parts, &addresses);
    }
    if (parts != nullptr) {
        // A URI's community is a secret.
        wipe(parts, s->receivers.count * sizeof(DestinationParts));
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
Problem open_from_file(Session* s, const OpenRequest& request) {
    FileSettings* file = nullptr;
    Problem p = find_file(s, &file);
    if (!p.ok()) {
        return p;
    }
    if (file == nullptr) {
        return open_with(s, request, nullptr, kDefaultSettings, nullptr, true);
    }
    file->config.spool_directories = nullptr;
    p = read_config_file(file->path, request.destination, &file->config,
                         request.tolerant);
    if (!p.ok()) {
        p = fail(s, p.code, "%s", p.reason);
    } else {
        choose_settings(file->config, &file->settings);
        p = open_with(s, request, &file->config, file->settings, nullptr, true);
        wipe_settings_secrets(&file->settings);
    }
    wipe_config_secrets(&file->config);
    std::free(file);
    return p;
}

// Opens with the settings the program gave over those of the file it
// names (or of the usual one, or of none); the merged settings and every
// copy of their secrets lie in secret storage and are wiped at the end.
Problem open_from_program(Session* s, const OpenRequest& request) {
    auto* merged =
        static_cast<MergedSettings*>(secret_alloc(sizeof(MergedSettings)));
    if (merged == nullptr) {
        return fail(s, NETMGT_ERR_NO_MEMORY, "out of memory");
    }
    ProgramChoice choice{};
    Problem p = check_program_settings(request.keywords, request.values,
                                       &choice, merged);
    bool file = false;
    if (p.ok()) {
        file = choice.config == nullptr
                   ? find_config_file(merged->path, sizeof merged->path)
                   : choice.config[0] != '\0';
        if (choice.config != nullptr && file) {
            p = copy_config_path(choice.config, merged);
        }
    }
    reset_config(&merged->file);
    merged->file.spool_directories = nullptr;
    if (p.ok() && file) {
        p = read_config_file(merged->path, request.destination, &merged->file,
                             request.tolerant);
    }
    LookUpHint hint{};
    if (p.ok()) {
        hint = hint_of(&merged->file);
        p = merge_program_settings(request.destination, request.keywords,
                                   request.values, merged);
        // Receivers the program named are no misspelt block name.
        hint.not_in_file =
            hint.not_in_file && merged->file.named.address_count == 0;
    }
    if (p.ok()) {
        choose_settings(merged->file, &merged->settings);
        const bool no_environment =
            choice.config != nullptr && choice.config[0] == '\0';
        p = open_with(s, request, &merged->file, merged->settings, &hint,
                      !no_environment);
    } else {
        p = fail(s, p.code, "%s", p.reason);
    }
    wipe_merged_settings(merged);
    secret_free(merged, sizeof(MergedSettings));
    return p;
}

}  // namespace

Session* session_open_with(const OpenRequest& request) {
    // Zeroed by wipe rather than calloc, as the receivers are below.
    auto* s = static_cast<Session*>(std::malloc(sizeof(Session)));
    if (s == nullptr) {
        return nullptr;
    }
    wipe(s, sizeof *s);
    s->event_fd = -1;
    s->opener = getpid();
    s->next_request_id = static_cast<uint32_t>(random_request_id());
    const Problem p = request.keywords != nullptr || request.values != nullptr
                          ? open_from_program(s, request)
                          : open_from_file(s, request);
    if (!p.ok()) {
        s->error.set(p, 0);
        s->open_failed = true;
        return s;
    }
    s->error.clear();
    return s;
}

Session* session_open(const char* destination, int64_t look_up_ms) {
    return session_open_with(
        OpenRequest{destination, nullptr, nullptr, look_up_ms, false, false});
}

size_t session_bindings_limit(Session* s, const Notification& n) {
    // The limit depends on the notification only through its agent number
    // (in snmpTrapOID.0, or SNMPv1's specific-trap), which a sender seldom
    // changes.  A notification named by its own OID is worked out each
    // time.
    if (!n.named && s->receivers.has_limit &&
        s->receivers.limit_agent == n.agent) {
        return s->receivers.bindings_limit;
    }
    size_t limit = kMaxMessageSize;
    for (size_t i = 0; i < s->receivers.count; i++) {
        const size_t most =
            largest_bindings_len(bound_for(*s, s->receivers[i]), n);
        limit = most < limit ? most : limit;
    }
    if (!n.named) {
        s->receivers.has_limit = true;
        s->receivers.limit_agent = n.agent;
        s->receivers.bindings_limit = limit;
    }
    return limit;
}

}  // namespace netmgt
