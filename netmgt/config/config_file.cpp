#include "config/config_file.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "netmgt_config.h"
#include "text/hex_text.h"
#include "text/shown_text.h"
#include "usm/usm_crypto.h"

namespace netmgt {

namespace {

constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxName = 64;
constexpr size_t kMaxBlocks = 256;
constexpr int64_t kMaxTimeoutMs = 3600 * 1000;
constexpr int32_t kMaxRetries = 100;

// One line's keyword and the text after it.
struct Cursor {
    const char* p;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

void skip_blanks(Cursor* c) {
    while (is_blank(*c->p)) {
        c->p++;
    }
}

// A word: up to the next blank or the end.
size_t take_word(Cursor* c, const char** word) {
    skip_blanks(c);
    *word = c->p;
    while (*c->p != '\0' && !is_blank(*c->p)) {
        c->p++;
    }
    return static_cast<size_t>(c->p - *word);
}

enum class ValueStatus { ok, missing, bad_quote, too_long };

// The value: a "quoted" text, or the rest of the line up to a comment
// (a '#' after a blank), without trailing blanks.
ValueStatus take_value(Cursor* c, char* out, size_t cap, size_t* len) {
    skip_blanks(c);
    size_t n = 0;
    if (*c->p == '"') {
        c->p++;
        for (;;) {
            char ch = *c->p;
            if (ch == '\0') {
                return ValueStatus::bad_quote;
            }
            c->p++;
            if (ch == '"') {
                break;
            }
            if (ch == '\\') {
                ch = *c->p;
                if (ch != '"' && ch != '\\') {
                    return ValueStatus::bad_quote;
                }
                c->p++;
            }
            if (n + 1 >= cap) {
                return ValueStatus::too_long;
            }
            out[n++] = ch;
        }
        skip_blanks(c);
        if (*c->p != '\0' && *c->p != '#') {
            return ValueStatus::bad_quote;
        }
    } else {
        const char* begin = c->p;
        const char* end = begin;
        for (const char* q = begin; *q != '\0'; q++) {
            // The value follows a blank, so a '#' that begins it starts a
            // comment too: the keyword then has no value.
            if (*q == '#' && (q == begin || is_blank(q[-1]))) {
                break;
            }
            if (!is_blank(*q)) {
                end = q + 1;
            }
        }
        if (end == begin) {
            return ValueStatus::missing;
        }
        n = static_cast<size_t>(end - begin);
        if (n >= cap) {
            return ValueStatus::too_long;
        }
        std::memcpy(out, begin, n);
        c->p = begin + std::strlen(begin);
    }
    out[n] = '\0';
    *len = n;
    return ValueStatus::ok;
}

bool equal_word(const char* word, size_t n, const char* keyword) {
    return std::strlen(keyword) == n && std::memcmp(word, keyword, n) == 0;
}

bool equal_word_nocase(const char* word, size_t n, const char* keyword) {
    return std::strlen(keyword) == n && strncasecmp(word, keyword, n) == 0;
}

// "0x" and an even number of hex digits; false for anything else.
bool read_hex(const char* text, uint8_t* out, size_t cap, size_t* len) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
    }
    const size_t digits = std::strlen(text);
    if (digits == 0 || digits / 2 > cap || !hex_bytes(text, digits, out)) {
        return false;
    }
    *len = digits / 2;
    return true;
}

// Seconds with up to three decimals, above 0 and at most an hour.
bool read_seconds(const char* text, int64_t* ms) {
    int64_t whole = 0;
    const char* p = text;
    if (*p < '0' || *p > '9') {
        return false;
    }
    while (*p >= '0' && *p <= '9') {
        whole = whole * 10 + (*p - '0');
        if (whole > kMaxTimeoutMs / 1000) {
            return false;
        }
        p++;
    }
    int64_t fraction = 0;
    int digits = 0;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9' && digits < 3) {
            fraction = fraction * 10 + (*p - '0');
            digits++;
            p++;
        }
        if (digits == 0) {
            return false;
        }
    }
    if (*p != '\0') {
        return false;
    }
    for (; digits < 3; digits++) {
        fraction *= 10;
    }
    *ms = whole * 1000 + fraction;
    return *ms > 0 && *ms <= kMaxTimeoutMs;
}

bool read_count(const char* text, int32_t limit, int32_t* out) {
    int64_t v = 0;
    if (*text == '\0') {
        return false;
    }
    for (const char* p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        v = v * 10 + (*p - '0');
        if (v > limit) {
            return false;
        }
    }
    *out = static_cast<int32_t>(v);
    return true;
}

struct AuthName {
    const char* word;
    AuthProtocol protocol;
};
constexpr AuthName kAuthNames[] = {
    {"SHA", AuthProtocol::sha1},       {"SHA-1", AuthProtocol::sha1},
    {"SHA-224", AuthProtocol::sha224}, {"SHA-256", AuthProtocol::sha256},
    {"SHA-384", AuthProtocol::sha384}, {"SHA-512", AuthProtocol::sha512},
};

struct PrivName {
    const char* word;
    PrivProtocol protocol;
};
constexpr PrivName kPrivNames[] = {
    {"AES", PrivProtocol::aes128},
    {"AES-128", PrivProtocol::aes128},
    {"AES-192", PrivProtocol::aes192},
    {"AES-256", PrivProtocol::aes256},
    {"AES-192-C", PrivProtocol::aes192_c},
    {"AES-256-C", PrivProtocol::aes256_c},
};

// The reader's state while it goes through the file.
struct Reader {
    Config* config;
    const char* wanted;  // the destination text
    size_t line;
    bool in_block;
    bool block_is_star;
    bool block_is_wanted;
    size_t block_line;
    char block_name[kMaxName + 1];
    DestinationBlock block;
    uint32_t given;  // keywords given in this block, as bits
    bool holds_secret;
    size_t name_count;
    char names[kMaxBlocks][kMaxName + 1];
    char value[kMaxLine];
};

__attribute__((format(printf, 3, 4))) Problem fail_at(Reader* r, size_t line,
                                                      const char* format, ...) {
    Config* c = r->config;
    c->error[0] = '\0';
    append_shown(c->error, sizeof c->error, c->path, std::strlen(c->path));
    char where[32];
    if (line > 0) {
        std::snprintf(where, sizeof where, ":%zu: ", line);
    } else {
        std::snprintf(where, sizeof where, ": ");
    }
    append_plain(c->error, sizeof c->error, where);
    va_list args;
    va_start(args, format);
    append_vformat(c->error, sizeof c->error, format, args);
    va_end(args);
    return failure(NETMGT_ERR_CONFIG, c->error);
}

// The keywords of a block, as bits of Reader::given.
enum Keyword : uint32_t {
    kAddress = 1u << 0,
    kNotify = 1u << 1,
    kVersion = 1u << 2,
    kCommunity = 1u << 3,
    kTimeout = 1u << 4,
    kRetries = 1u << 5,
    kAcknowledge = 1u << 6,
    kEnterprise = 1u << 7,
    kUser = 1u << 8,
    kAuth = 1u << 9,
    kPriv = 1u << 10,
    kContext = 1u << 11,
    kEngineId = 1u << 12,
};

struct KeywordName {
    const char* word;
    Keyword keyword;
};
constexpr KeywordName kKeywords[] = {
    {"address", kAddress},
    {"notify", kNotify},
    {"version", kVersion},
    {"community", kCommunity},
    {"timeout", kTimeout},
    {"retries", kRetries},
    {"acknowledge", kAcknowledge},
    {"enterprise", kEnterprise},
    {"user", kUser},
    {"auth", kAuth},
    {"priv", kPriv},
    {"context", kContext},
    {"engine-id", kEngineId},
};

constexpr uint32_t kVersion3Only = kUser | kAuth | kPriv | kContext | kEngineId;

const char* value_problem(ValueStatus s) {
    switch (s) {
        case ValueStatus::missing:
            return "has no value";
        case ValueStatus::bad_quote:
            return "has a badly quoted value";
        case ValueStatus::too_long:
            return "has a value that is too long";
        case ValueStatus::ok:
            break;
    }
    return "";
}

// An enterprise object identifier: under enterprises (1.3.6.1.4.1), with
// the enterprise number and at most 32 arcs in all.
bool read_enterprise(const char* text, ObjectId* out) {
    static constexpr uint32_t kEnterprises[] = {1, 3, 6, 1, 4, 1};
    if (oid_parse_dotted(text, out) != DottedText::ok || out->count < 7 ||
        out->count > 32) {
        return false;
    }
    return std::memcmp(out->arcs, kEnterprises, sizeof kEnterprises) == 0;
}

Problem read_secret(Reader* r, Cursor* c, const char* keyword, UsmSecret* out) {
    size_t len = 0;
    ValueStatus s = take_value(c, r->value, sizeof r->value, &len);
    if (s != ValueStatus::ok) {
        return fail_at(r, r->line,
                       "%s needs a protocol and a passphrase or "
                       "key:0x...",
                       keyword);
    }
    *out = UsmSecret{};
    if (std::strncmp(r->value, "key:", 4) == 0) {
        out->is_key = true;
        if (!read_hex(r->value + 4, out->bytes, sizeof out->bytes, &out->len)) {
            return fail_at(r, r->line,
                           "%s key is not written as key:0x and hex digits",
                           keyword);
        }
        return {};
    }
    if (len > kMaxSecret) {
        return fail_at(r, r->line, "%s passphrase is longer than 255 bytes",
                       keyword);
    }
    if (len < 8) {
        return fail_at(r, r->line, "%s passphrase is shorter than 8 characters",
                       keyword);
    }
    std::memcpy(out->bytes, r->value, len);
    out->len = len;
    return {};
}

Problem read_auth(Reader* r, Cursor* c, UsmSettings* usm) {
    const char* word;
    const size_t n = take_word(c, &word);
    if (equal_word_nocase(word, n, "MD5")) {
        return fail_at(r, r->line,
                       "auth MD5 is not offered (MD5 is broken): use SHA-256 "
                       "or SHA-512");
    }
    for (const AuthName& a : kAuthNames) {
        if (equal_word_nocase(word, n, a.word)) {
            usm->auth = a.protocol;
            usm->has_auth = true;
            return read_secret(r, c, "auth", &usm->auth_secret);
        }
    }
    // The word is not shown: a passphrase written without its protocol
    // stands there.
    return fail_at(r, r->line,
                   "auth protocol must be SHA, SHA-224, SHA-256, SHA-384 or "
                   "SHA-512");
}

Problem read_priv(Reader* r, Cursor* c, UsmSettings* usm) {
    const char* word;
    const size_t n = take_word(c, &word);
    if (equal_word_nocase(word, n, "DES") ||
        equal_word_nocase(word, n, "3DES")) {
        return fail_at(r, r->line,
                       "priv DES is not offered (DES is broken): use AES or "
                       "AES-256");
    }
    for (const PrivName& p : kPrivNames) {
        if (equal_word_nocase(word, n, p.word)) {
            usm->priv = p.protocol;
            usm->has_priv = true;
            return read_secret(r, c, "priv", &usm->priv_secret);
        }
    }
    return fail_at(r, r->line,
                   "priv protocol must be AES, AES-192, AES-256, AES-192-C or "
                   "AES-256-C");
}

// One keyword line inside a block.
Problem read_block_line(Reader* r, const char* word, size_t n, Cursor* c) {
    const KeywordName* k = nullptr;
    for (const KeywordName& candidate : kKeywords) {
        if (equal_word(word, n, candidate.word)) {
            k = &candidate;
        }
    }
    if (k == nullptr) {
        return fail_at(r, r->line, "unknown keyword \"%s\"",
                       shown_n(word, n).text);
    }
    if (k->keyword != kAddress && (r->given & k->keyword) != 0) {
        return fail_at(r, r->line, "%s given twice in one destination",
                       k->word);
    }
    r->given |= k->keyword;
    DestinationSettings* s = &r->block.settings;
    if (k->keyword == kAuth) {
        r->holds_secret = true;
        return read_auth(r, c, &s->usm);
    }
    if (k->keyword == kPriv) {
        r->holds_secret = true;
        return read_priv(r, c, &s->usm);
    }
    size_t len = 0;
    const ValueStatus status = take_value(c, r->value, sizeof r->value, &len);
    const bool may_be_empty = k->keyword == kContext;
    if (status != ValueStatus::ok &&
        !(may_be_empty && status == ValueStatus::missing)) {
        return fail_at(r, r->line, "%s %s", k->word, value_problem(status));
    }
    if (status == ValueStatus::missing) {
        len = 0;
        r->value[0] = '\0';
    }
    const char* v = r->value;
    switch (k->keyword) {
        case kAddress:
            if (r->block_is_star) {
                return fail_at(r, r->line,
                               "the * destination takes no address: it holds "
                               "settings for every other destination text");
            }
            if (r->block.address_count == kMaxAddresses) {
                return fail_at(r, r->line,
                               "more than 16 addresses in one destination");
            }
            if (len >= kMaxAddressText) {
                return fail_at(r, r->line, "address longer than 511 bytes");
            }
            std::memcpy(r->block.addresses[r->block.address_count++], v,
                        len + 1);
            return {};
        case kNotify:
            if (std::strcmp(v, "trap") == 0) {
                s->notify = Notify::trap;
            } else if (std::strcmp(v, "inform") == 0) {
                s->notify = Notify::inform;
            } else {
                return fail_at(r, r->line,
                               "notify must be trap or inform, not \"%s\"",
                               shown(v).text);
            }
            return {};
        case kVersion:
            if (std::strcmp(v, "1") == 0) {
                s->version = SnmpVersion::v1;
            } else if (std::strcmp(v, "2c") == 0) {
                s->version = SnmpVersion::v2c;
            } else if (std::strcmp(v, "3") == 0) {
                s->version = SnmpVersion::v3;
            } else {
                return fail_at(r, r->line,
                               "version must be 1, 2c or 3, not \"%s\"",
                               shown(v).text);
            }
            return {};
        case kCommunity:
            r->holds_secret = true;
            if (len > sizeof s->community) {
                return fail_at(r, r->line,
                               "community is longer than 255 bytes");
            }
            std::memcpy(s->community, v, len);
            s->community_len = len;
            s->has_community = true;
            return {};
        case kTimeout:
            if (!read_seconds(v, &s->timeout_ms)) {
                return fail_at(r, r->line,
                               "timeout must be seconds above 0 and at most "
                               "3600, such as 1.5, not \"%s\"",
                               shown(v).text);
            }
            return {};
        case kRetries:
            if (!read_count(v, kMaxRetries, &s->retries)) {
                return fail_at(r, r->line,
                               "retries must be a whole number from 0 to 100, "
                               "not \"%s\"",
                               shown(v).text);
            }
            return {};
        case kAcknowledge:
            if (std::strcmp(v, "all") == 0 || std::strcmp(v, "any") == 0) {
                s->acknowledge_any = v[1] == 'n';
                return {};
            }
            return fail_at(r, r->line,
                           "acknowledge must be all or any, not \"%s\"",
                           shown(v).text);
        case kEnterprise:
            if (!read_enterprise(v, &s->enterprise)) {
                return fail_at(r, r->line,
                               "enterprise must be an object identifier under "
                               "1.3.6.1.4.1 of at most 32 arcs, not \"%s\"",
                               shown(v).text);
            }
            s->has_enterprise = true;
            return {};
        case kUser:
            if (len > kMaxUsmName) {
                return fail_at(r, r->line, "user is longer than 32 bytes");
            }
            std::memcpy(s->usm.user, v, len);
            s->usm.user_len = len;
            return {};
        case kContext:
            if (len > kMaxUsmName) {
                return fail_at(r, r->line, "context is longer than 32 bytes");
            }
            std::memcpy(s->usm.context, v, len);
            s->usm.context_len = len;
            return {};
        case kEngineId:
            if (!read_hex(v, s->usm.engine_id, sizeof s->usm.engine_id,
                          &s->usm.engine_id_len) ||
                s->usm.engine_id_len < 5) {
                return fail_at(r, r->line,
                               "engine-id must be 5 to 32 bytes in hex, such "
                               "as 0x80001f8804..., not \"%s\"",
                               shown(v).text);
            }
            s->usm.has_engine_id = true;
            return {};
        default:
            break;
    }
    return {};
}

// Checks a finished block and keeps it if the caller wants it.
Problem end_block(Reader* r) {
    if (!r->in_block) {
        return {};
    }
    r->in_block = false;
    const DestinationSettings& s = r->block.settings;
    const size_t at = r->block_line;
    if (!r->block_is_star && r->block.address_count == 0) {
        return fail_at(r, at, "destination \"%s\" has no address",
                       shown(r->block_name).text);
    }
    if (s.notify == Notify::inform && s.version == SnmpVersion::v1) {
        return fail_at(r, at,
                       "notify inform needs version 2c or 3: SNMPv1 has no "
                       "inform");
    }
    if (s.version == SnmpVersion::v3) {
        if ((r->given & kUser) == 0 || s.usm.user_len == 0) {
            return fail_at(r, at, "version 3 needs a user");
        }
        if ((r->given & kCommunity) != 0) {
            return fail_at(r, at,
                           "version 3 takes no community: it uses user, auth "
                           "and priv");
        }
        if (s.usm.has_priv && !s.usm.has_auth) {
            return fail_at(r, at, "priv needs auth");
        }
        const size_t key = auth_digest_size(s.usm.auth);
        if (s.usm.has_auth && s.usm.auth_secret.is_key &&
            s.usm.auth_secret.len != key) {
            return fail_at(r, at,
                           "auth key must be %zu bytes (the length of the "
                           "authentication hash)",
                           key);
        }
        if (s.usm.has_priv && s.usm.priv_secret.is_key &&
            s.usm.priv_secret.len != key) {
            return fail_at(r, at,
                           "priv key must be %zu bytes (the length of the "
                           "authentication hash)",
                           key);
        }
    } else if ((r->given & kVersion3Only) != 0) {
        return fail_at(r, at,
                       "user, auth, priv, context and engine-id need version "
                       "3");
    }
    if (r->block_is_star) {
        r->config->has_star = true;
        r->config->star = r->block;
    } else if (r->block_is_wanted) {
        r->config->found = true;
        r->config->named = r->block;
    }
    explicit_bzero(&r->block, sizeof r->block);
    return {};
}

Problem begin_block(Reader* r, Cursor* c) {
    Problem ended = end_block(r);
    if (!ended.ok()) {
        return ended;
    }
    size_t len = 0;
    const ValueStatus status = take_value(c, r->value, sizeof r->value, &len);
    if (status != ValueStatus::ok) {
        return fail_at(r, r->line, "destination %s", value_problem(status));
    }
    if (len > kMaxName) {
        return fail_at(r, r->line, "destination name longer than 64 bytes");
    }
    for (size_t i = 0; i < r->name_count; i++) {
        if (std::strcmp(r->names[i], r->value) == 0) {
            return fail_at(r, r->line, "destination \"%s\" given twice",
                           shown(r->value).text);
        }
    }
    if (r->name_count == kMaxBlocks) {
        return fail_at(r, r->line, "more than 256 destinations");
    }
    std::memcpy(r->names[r->name_count++], r->value, len + 1);
    std::memcpy(r->block_name, r->value, len + 1);
    r->in_block = true;
    r->block_is_star = std::strcmp(r->value, "*") == 0;
    r->block_is_wanted = r->wanted != nullptr && !r->block_is_star &&
                         std::strcmp(r->wanted, r->value) == 0;
    r->block_line = r->line;
    r->given = 0;
    r->block.settings = default_settings();
    r->block.address_count = 0;
    return {};
}

Problem read_line(Reader* r, char* text) {
    Cursor c{text};
    const char* word;
    const size_t n = take_word(&c, &word);
    if (n == 0 || word[0] == '#') {
        return {};
    }
    if (equal_word(word, n, "destination")) {
        return begin_block(r, &c);
    }
    if (r->in_block) {
        return read_block_line(r, word, n, &c);
    }
    if (equal_word(word, n, "enterprise")) {
        size_t len = 0;
        const ValueStatus s = take_value(&c, r->value, sizeof r->value, &len);
        if (s != ValueStatus::ok) {
            return fail_at(r, r->line, "enterprise %s", value_problem(s));
        }
        if (r->config->has_enterprise) {
            return fail_at(r, r->line, "enterprise given twice");
        }
        if (!read_enterprise(r->value, &r->config->enterprise)) {
            return fail_at(r, r->line,
                           "enterprise must be an object identifier under "
                           "1.3.6.1.4.1 of at most 32 arcs, not \"%s\"",
                           shown(r->value).text);
        }
        r->config->has_enterprise = true;
        return {};
    }
    return fail_at(r, r->line,
                   "\"%s\" outside a destination block: only enterprise may "
                   "stand before the first destination",
                   shown_n(word, n).text);
}

// Who may change the file and, when it holds secrets, who may read it:
// like ssh with a private key, loose permissions are refused.
Problem check_owner_and_writers(Reader* r, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) {
        return fail_at(r, 0, "is not a regular file");
    }
    if (st.st_uid != 0 && st.st_uid != geteuid()) {
        return fail_at(r, 0,
                       "is owned by another user (uid %u): it must belong to "
                       "you or to root",
                       static_cast<unsigned>(st.st_uid));
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return fail_at(r, 0,
                       "may be written by others than its owner (mode %04o): "
                       "chmod go-w",
                       static_cast<unsigned>(st.st_mode & 07777));
    }
    return {};
}

Problem read_lines(Reader* r, int fd) {
    static char buffer[kMaxLine + 1];
    size_t have = 0;
    bool at_end = false;
    while (!at_end || have > 0) {
        if (!at_end && have < kMaxLine) {
            const ssize_t got = read(fd, buffer + have, kMaxLine - have);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return fail_at(r, 0, "cannot be read: %s",
                               std::strerror(errno));
            }
            at_end = got == 0;
            have += static_cast<size_t>(got);
        }
        char* newline = static_cast<char*>(std::memchr(buffer, '\n', have));
        if (newline == nullptr && !at_end) {
            if (have == kMaxLine) {
                return fail_at(r, r->line + 1, "line longer than 4095 bytes");
            }
            continue;
        }
        const size_t line_len =
            newline != nullptr ? static_cast<size_t>(newline - buffer) : have;
        buffer[line_len] = '\0';
        r->line++;
        if (std::memchr(buffer, '\0', line_len) != nullptr) {
            return fail_at(r, r->line, "holds a NUL byte");
        }
        Problem p = read_line(r, buffer);
        const size_t used = newline != nullptr ? line_len + 1 : line_len;
        explicit_bzero(buffer, used);
        std::memmove(buffer, buffer + used, have - used);
        have -= used;
        if (!p.ok()) {
            return p;
        }
    }
    return end_block(r);
}

Problem read_open_file(Reader* r, int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return fail_at(r, 0, "cannot be read: %s", std::strerror(errno));
    }
    Problem p = check_owner_and_writers(r, st);
    if (p.ok()) {
        p = read_lines(r, fd);
    }
    if (p.ok() && r->holds_secret && (st.st_mode & S_IROTH) != 0) {
        p = fail_at(r, 0,
                    "holds a community, passphrase or key and may be read by "
                    "any user (mode %04o): chmod o-r",
                    static_cast<unsigned>(st.st_mode & 07777));
    }
    return p;
}

}  // namespace

DestinationSettings default_settings() {
    DestinationSettings s{};
    s.notify = Notify::trap;
    s.version = SnmpVersion::v2c;
    s.timeout_ms = 1000;
    s.retries = 5;
    s.acknowledge_any = false;
    return s;
}

DestinationSettings chosen_settings(const Config& config) {
    if (config.found) {
        return config.named.settings;
    }
    if (config.has_star) {
        return config.star.settings;
    }
    return default_settings();
}

ObjectId chosen_enterprise(const Config& config,
                           const DestinationSettings& settings) {
    if (settings.has_enterprise) {
        return settings.enterprise;
    }
    if (config.has_enterprise) {
        return config.enterprise;
    }
    static constexpr uint32_t kBuilt[] = {NETMGT_ENTERPRISE_ARCS};
    ObjectId e;
    e.count = 0;
    oid_append(&e, kBuilt, std::size(kBuilt));
    return e;
}

Problem read_config_file(const char* path, const char* name, Config* out) {
    static Reader reader;
    Reader* r = &reader;
    // Only the state is reset: the names, the block and the value are
    // written before they are read, and a short file then touches few of
    // their pages.
    r->config = out;
    r->wanted = name;
    r->line = 0;
    r->in_block = false;
    r->given = 0;
    r->holds_secret = false;
    r->name_count = 0;
    out->present = true;
    out->found = false;
    out->has_star = false;
    out->has_enterprise = false;
    if (std::strlen(path) >= sizeof out->path) {
        std::memcpy(out->path, path, sizeof out->path - 1);
        out->path[sizeof out->path - 1] = '\0';
        return fail_at(r, 0, "path is too long");
    }
    std::strcpy(out->path, path);
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return fail_at(r, 0, "cannot be read: %s", std::strerror(errno));
    }
    Problem p = read_open_file(r, fd);
    close(fd);
    explicit_bzero(&r->block, sizeof r->block);
    explicit_bzero(r->value, sizeof r->value);
    if (!p.ok()) {
        wipe_config_secrets(out);
    }
    return p;
}

Problem load_config(const char* name, Config* out) {
    out->present = false;
    out->found = false;
    out->has_star = false;
    out->has_enterprise = false;
    // secure_getenv: a program running with raised privileges takes no
    // file from its caller's environment.
    if (const char* chosen = secure_getenv("NETMGT_CONFIG")) {
        if (chosen[0] == '\0') {
            return {};
        }
        return read_config_file(chosen, name, out);
    }
    char user_file[4096];
    const char* home = secure_getenv("HOME");
    if (home != nullptr && home[0] != '\0' &&
        std::snprintf(user_file, sizeof user_file,
                      "%s/.config/netmgt/netmgt.conf",
                      home) < static_cast<int>(sizeof user_file) &&
        access(user_file, F_OK) == 0) {
        return read_config_file(user_file, name, out);
    }
    if (access("/etc/netmgt/netmgt.conf", F_OK) == 0) {
        return read_config_file("/etc/netmgt/netmgt.conf", name, out);
    }
    return {};
}

void wipe_settings_secrets(DestinationSettings* s) {
    explicit_bzero(s->community, sizeof s->community);
    explicit_bzero(&s->usm.auth_secret, sizeof s->usm.auth_secret);
    explicit_bzero(&s->usm.priv_secret, sizeof s->usm.priv_secret);
}

void wipe_config_secrets(Config* config) {
    wipe_settings_secrets(&config->named.settings);
    wipe_settings_secrets(&config->star.settings);
}

}  // namespace netmgt
