/*
 * Turns keyword lines, or a program's keyword and value pairs, into the settings of a Config. For
 * a file, start_schema comes first, then read_config_line for the lines in order, then end_config.
 * A destination line closes the block before it and opens its own; other keywords go through the
 * kKeywords table to a handler that fills the block or, before the first block, the Config. A
 * closed block is checked as a whole and copied to the Config if it is the * block or the wanted
 * one. A program's settings take the same handlers and checks between start_program_block and
 * end_program_block, on top of a block it is given.
 */
#include "config/config_schema.h"

#include <cstdarg>
#include <cstring>

#include "base/secret_memory.h"
#include "config/config_values.h"
#include "text/ascii.h"
#include "text/shown_text.h"
#include "transport/destination.h"
#include "usm/usm_crypto.h"

namespace netmgt {

namespace {

constexpr int64_t kMaxTimeoutMs = 3600 * 1000;
constexpr int32_t kMaxRetries = 100;
constexpr int32_t kMaxSpoolLimit = 1000000;
// The shortest passphrase SNMPv3 takes (RFC 3414, 11.2).
constexpr size_t kMinPassphrase = 8;

using Reader = SchemaReader;

// Takes the line as an argument because the checks of a whole block run once it has ended, when
// r->line may already be that of the next destination.
__attribute__((format(printf, 3, 4))) Problem fail_at(Reader* r, size_t line,
                                                      const char* format, ...) {
    va_list args;
    va_start(args, format);
    const Problem p = config_vproblem(r->config, line, format, args);
    va_end(args);
    return p;
}

// A problem with the line being read.
__attribute__((format(printf, 2, 3))) Problem fail(Reader* r,
                                                   const char* format, ...) {
    va_list args;
    va_start(args, format);
    const Problem p = config_vproblem(r->config, r->line, format, args);
    va_end(args);
    return p;
}

// A value from the file as a message quotes it: its first word, then " ..."
// when more words follow.  What follows may be a secret: a value that runs
// on into another keyword ("notify inform community s3cret").
Shown quoted(const char* value) {
    Cursor c{value};
    const char* word;
    const size_t n = take_word(&c, &word);
    Shown s = shown_n(word, n);
    const char* more;
    if (take_word(&c, &more) > 0) {
        TextBuffer::after(s.text, sizeof s.text).append(" ...");
    }
    return s;
}

// The word points into the line and need not have a NUL after it, so its length decides first:
// "spool" does not match "spool-limit", and memcmp stays within both texts.
bool equal_word(const char* word, size_t n, const char* keyword) {
    return std::strlen(keyword) == n && std::memcmp(word, keyword, n) == 0;
}

bool equal_word_nocase(const char* word, size_t n, const char* keyword) {
    return std::strlen(keyword) == n && equal_nocase(word, keyword, n);
}

// The keywords, as bits of Reader::given and Reader::top_given.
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
    kSpool = 1u << 13,
    kSpoolLimit = 1u << 14,
    kDebug = 1u << 15,
};

// check_block refuses a block that gives one of these without version 3.
constexpr uint32_t kVersion3Only = kUser | kAuth | kPriv | kContext | kEngineId;

// What a handler gets: the value, already taken from the line, and the
// rest of the line for keywords that take several words themselves.
struct Value {
    Cursor* rest;
    const char* text;
    size_t len;
};

using Handler = Problem (*)(Reader* r, const Value& v);

DestinationSettings* block_settings(Reader* r) { return &r->block.settings; }

Problem on_address(Reader* r, const Value& v) {
    if (r->block_is_star) {
        return fail(r,
                    "the * destination takes no address: it holds settings "
                    "for every other destination text");
    }
    DestinationBlock* b = &r->block;
    // Checked before the copy below uses the count as an index, so a full block is refused and not
    // written past.
    if (b->address_count == kMaxAddresses) {
        return fail(r, "more than %zu addresses in one destination",
                    kMaxAddresses);
    }
    // The limit counts the NUL, which the copy of v.len + 1 bytes takes along.
    if (v.len >= kMaxAddressText) {
        return fail(r, "address longer than %zu bytes", kMaxAddressText - 1);
    }
    // A URI's community is as secret as one on its own line.
    if (destination_may_hold_community(v.text)) {
        r->holds_secret = true;
    }
    std::memcpy(b->addresses[b->address_count++], v.text, v.len + 1);
    return {};
}

Problem on_notify(Reader* r, const Value& v) {
    if (std::strcmp(v.text, "trap") == 0) {
        block_settings(r)->notify = Notify::trap;
    } else if (std::strcmp(v.text, "inform") == 0) {
        block_settings(r)->notify = Notify::inform;
    } else {
        return fail(r, "notify must be trap or inform, not \"%s\"",
                    quoted(v.text).text);
    }
    return {};
}

Problem on_version(Reader* r, const Value& v) {
    SnmpVersion* version = &block_settings(r)->version;
    if (std::strcmp(v.text, "1") == 0) {
        *version = SnmpVersion::v1;
    } else if (std::strcmp(v.text, "2c") == 0) {
        *version = SnmpVersion::v2c;
    } else if (std::strcmp(v.text, "3") == 0) {
        *version = SnmpVersion::v3;
    } else {
        return fail(r, "version must be 1, 2c or 3, not \"%s\"",
                    quoted(v.text).text);
    }
    return {};
}

Problem on_community(Reader* r, const Value& v) {
    r->holds_secret = true;
    DestinationSettings* s = block_settings(r);
    // The community is kept by its length, without a NUL, so it may fill the whole array.
    if (v.len > sizeof s->community) {
        return fail(r, "community is longer than %zu bytes", kMaxCommunity);
    }
    std::memcpy(s->community, v.text, v.len);
    s->community_len = v.len;
    s->has_community = true;
    return {};
}

Problem on_timeout(Reader* r, const Value& v) {
    // The limit is in milliseconds but the keyword takes seconds: the message divides 3600000 by
    // 1000 and says 3600.
    if (!read_seconds(v.text, kMaxTimeoutMs, &block_settings(r)->timeout_ms)) {
        return fail(r,
                    "timeout must be seconds above 0 and at most %lld, such "
                    "as 1.5, not \"%s\"",
                    static_cast<long long>(kMaxTimeoutMs / 1000),
                    quoted(v.text).text);
    }
    return {};
}

Problem on_retries(Reader* r, const Value& v) {
    if (!read_count(v.text, 0, kMaxRetries, &block_settings(r)->retries)) {
        return fail(r,
                    "retries must be a whole number from 0 to %d, not \"%s\"",
                    kMaxRetries, quoted(v.text).text);
    }
    return {};
}

Problem on_debug(Reader* r, const Value& v) {
    if (!read_count(v.text, 0, 2, &block_settings(r)->debug_level)) {
        return fail(r, "debug must be 0, 1 or 2, not \"%s\"",
                    quoted(v.text).text);
    }
    return {};
}

Problem on_acknowledge(Reader* r, const Value& v) {
    if (std::strcmp(v.text, "all") == 0 || std::strcmp(v.text, "any") == 0) {
        // The second letter tells the two words apart: 'n' in "any", 'l' in "all".
        block_settings(r)->acknowledge_any = v.text[1] == 'n';
        return {};
    }
    return fail(r, "acknowledge must be all or any, not \"%s\"",
                quoted(v.text).text);
}

// In a block for that destination, before the first block for all.
Problem on_enterprise(Reader* r, const Value& v) {
    DestinationSettings* s = block_settings(r);
    Config* c = r->config;
    ObjectId* e = r->in_block ? &s->enterprise : &c->enterprise;
    if (!read_enterprise(v.text, e)) {
        return fail(r,
                    "enterprise must be an object identifier under "
                    "1.3.6.1.4.1 of at most %zu arcs, not \"%s\"",
                    kMaxEnterpriseArcs, quoted(v.text).text);
    }
    (r->in_block ? s->has_enterprise : c->has_enterprise) = true;
    return {};
}

Problem on_user(Reader* r, const Value& v) {
    UsmSettings* usm = &block_settings(r)->usm;
    if (v.len > kMaxUsmName) {
        return fail(r, "user is longer than %zu bytes", kMaxUsmName);
    }
    std::memcpy(usm->user, v.text, v.len);
    // A quoted "" in the file arrives here with length 0; check_version3 looks at the length and
    // refuses it.
    usm->user_len = v.len;
    return {};
}

Problem on_context(Reader* r, const Value& v) {
    UsmSettings* usm = &block_settings(r)->usm;
    if (v.len > kMaxUsmName) {
        return fail(r, "context is longer than %zu bytes", kMaxUsmName);
    }
    std::memcpy(usm->context, v.text, v.len);
    usm->context_len = v.len;
    return {};
}

Problem on_engine_id(Reader* r, const Value& v) {
    UsmSettings* usm = &block_settings(r)->usm;
    // read_hex has to run first, since the test for the shortest length reads what it stored.
    // has_engine_id is set once both have passed.
    if (!read_hex(v.text, usm->engine_id, sizeof usm->engine_id,
                  &usm->engine_id_len) ||
        usm->engine_id_len < kMinEngineId) {
        return fail(r,
                    "engine-id must be %zu to %zu bytes in hex, such as "
                    "0x80001f8804..., not \"%s\"",
                    kMinEngineId, kMaxEngineId, quoted(v.text).text);
    }
    usm->has_engine_id = true;
    return {};
}

// The rest of a program's value, as it is, after the blanks that end the
// protocol's word: a passphrase may hold a '#' or quotes.
ValueStatus take_literal_rest(Cursor* c, char* out, size_t cap, size_t* len) {
    // From "SHA-256 my #1 pass" this takes "my #1 pass", with any trailing blanks, where
    // take_value would stop at the '#' and give "my".
    while (is_blank(*c->p)) {
        c->p++;
    }
    *len = std::strlen(c->p);
    if (*len == 0) {
        return ValueStatus::missing;
    }
    if (*len >= cap) {
        return ValueStatus::too_long;
    }
    std::memcpy(out, c->p, *len + 1);
    return ValueStatus::ok;
}

// A passphrase or "key:0x..." after auth's or priv's protocol.
Problem read_secret(Reader* r, Cursor* c, const char* keyword, UsmSecret* out) {
    size_t len = 0;
    // The cursor runs over the line or the program's own text, not over r->value, so filling
    // r->value does not overwrite what is still to be read.
    const ValueStatus status =
        r->from_program ? take_literal_rest(c, r->value, sizeof r->value, &len)
                        : take_value(c, r->value, sizeof r->value, &len);
    if (status != ValueStatus::ok) {
        return fail(r, "%s needs a protocol and a passphrase or key:0x...",
                    keyword);
    }
    *out = UsmSecret{};
    // A value that begins with "key:" is read as a key, so a passphrase cannot begin that way. The
    // length of a key is left to check_version3: a priv key is measured by the auth protocol,
    // which may come on a later line.
    if (std::strncmp(r->value, "key:", 4) == 0) {
        out->is_key = true;
        if (!read_hex(r->value + 4, out->bytes, sizeof out->bytes, &out->len)) {
            return fail(r, "%s key is not written as key:0x and hex digits",
                        keyword);
        }
        return {};
    }
    // Both limits apply to passphrases alone. The upper one is tested before the copy into
    // out->bytes.
    if (len > kMaxSecret) {
        return fail(r, "%s passphrase is longer than %zu bytes", keyword,
                    kMaxSecret);
    }
    if (len < kMinPassphrase) {
        return fail(r, "%s passphrase is shorter than %zu characters", keyword,
                    kMinPassphrase);
    }
    std::memcpy(out->bytes, r->value, len);
    out->len = len;
    return {};
}

// One spelling of an auth protocol. Several spellings may name the same protocol, and on_auth
// compares them without regard to case.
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
// "AES" alone means AES-128. Words are compared over their whole length, so "AES-192" does not
// match "AES-192-C", whatever the order of the rows.
constexpr PrivName kPrivNames[] = {
    {"AES", PrivProtocol::aes128},
    {"AES-128", PrivProtocol::aes128},
    {"AES-192", PrivProtocol::aes192},
    {"AES-256", PrivProtocol::aes256},
    {"AES-192-C", PrivProtocol::aes192_c},
    {"AES-256-C", PrivProtocol::aes256_c},
};

Problem on_auth(Reader* r, const Value& v) {
    // Set before the protocol is looked at: even a line that is refused may have a passphrase in
    // it, and the file then counts as one that holds a secret.
    r->holds_secret = true;
    UsmSettings* usm = &block_settings(r)->usm;
    const char* word;
    const size_t n = take_word(v.rest, &word);
    // Looked for before the table so that the message can name it; the message for other unknown
    // words does not repeat the word.
    if (equal_word_nocase(word, n, "MD5")) {
        return fail(r,
                    "auth MD5 is not offered (MD5 is broken): use SHA-256 or "
                    "SHA-512");
    }
    for (const AuthName& a : kAuthNames) {
        if (equal_word_nocase(word, n, a.word)) {
            usm->auth = a.protocol;
            usm->has_auth = true;
            return read_secret(r, v.rest, "auth", &usm->auth_secret);
        }
    }
    // The word is not shown: a passphrase written without its protocol
    // stands there.
    return fail(r,
                "auth protocol must be SHA, SHA-224, SHA-256, SHA-384 or "
                "SHA-512");
}

// Works like on_auth: the protocol's word comes first, then read_secret takes what follows. Here
// too an unknown word is not shown, since it may be a passphrase.
Problem on_priv(Reader* r, const Value& v) {
    r->holds_secret = true;
    UsmSettings* usm = &block_settings(r)->usm;
    const char* word;
    const size_t n = take_word(v.rest, &word);
    if (equal_word_nocase(word, n, "DES") ||
        equal_word_nocase(word, n, "3DES")) {
        return fail(r,
                    "priv DES is not offered (DES is broken): use AES or "
                    "AES-256");
    }
    for (const PrivName& p : kPrivNames) {
        if (equal_word_nocase(word, n, p.word)) {
            usm->priv = p.protocol;
            usm->has_priv = true;
            return read_secret(r, v.rest, "priv", &usm->priv_secret);
        }
    }
    return fail(r,
                "priv protocol must be AES, AES-192, AES-256, AES-192-C or "
                "AES-256-C");
}

// Collects the distinct spool directories for a caller that wants them; dirs is null for one that
// does not. A path already in the list is not added again, and once the list is full further paths
// are left out without a problem.
void note_spool_directory(SpoolDirectories* dirs, const char* path) {
    if (dirs == nullptr) {
        return;
    }
    for (size_t i = 0; i < dirs->count; i++) {
        if (std::strcmp(dirs->paths[i], path) == 0) {
            return;
        }
    }
    if (dirs->count < kMaxSpoolDirectories) {
        std::memcpy(dirs->paths[dirs->count++], path, std::strlen(path) + 1);
    }
}

// In a block for that destination, before the first block for all that
// send informs.
Problem on_spool(Reader* r, const Value& v) {
    DestinationSettings* s = block_settings(r);
    Config* c = r->config;
    char* spool = r->in_block ? s->spool : c->spool;
    // The path is written straight into the block or the Config, but has_spool is set below once
    // the status is ok.
    switch (read_directory(v.text, spool, kMaxPath)) {
        case DirectoryStatus::ok:
            break;
        case DirectoryStatus::not_absolute:
            return fail(r,
                        "spool must be an absolute directory or begin with "
                        "~/, not \"%s\"",
                        quoted(v.text).text);
        case DirectoryStatus::no_home:
            return fail(r,
                        "spool begins with ~/ but no home directory is known");
        case DirectoryStatus::too_long:
            return fail(r, "spool is longer than %zu bytes", kMaxPath - 1);
    }
    (r->in_block ? s->has_spool : c->has_spool) = true;
    // Whether the block sends informs is known when it ends, as notify may follow spool.
    // check_block then uses this line for its message instead of the block's first line.
    r->spool_line = r->line;
    // Noted for any block that gives a spool, also one that is neither wanted nor kept in the
    // Config.
    note_spool_directory(c->spool_directories, spool);
    return {};
}

Problem on_spool_limit(Reader* r, const Value& v) {
    DestinationSettings* s = block_settings(r);
    Config* c = r->config;
    int32_t* limit = r->in_block ? &s->spool_limit : &c->spool_limit;
    if (!read_count(v.text, 1, kMaxSpoolLimit, limit)) {
        return fail(r,
                    "spool-limit must be a whole number from 1 to %d, "
                    "not \"%s\"",
                    kMaxSpoolLimit, quoted(v.text).text);
    }
    (r->in_block ? s->has_spool_limit : c->has_spool_limit) = true;
    return {};
}

// How a keyword's value is taken: value must be there, value_or_empty may be left out and is then
// the empty text, and words leaves the line to the handler, which reads it through Value::rest.
enum class Takes : uint8_t { value, value_or_empty, words };

// What take_keyword and read_keyword need to know of a keyword before its handler runs. The bit
// marks it as given and must be its own, or two keywords would count as one given twice.
struct KeywordRule {
    const char* word;
    Keyword bit;
    Takes takes;
    bool top_level;  // may also stand before the first block
    Handler handler;
};

// A new keyword needs a Keyword bit and a row here. A handler whose row has top_level true has to
// choose between the block and the Config by in_block, as on_spool does. "destination" has no row:
// read_config_line deals with it before the table is searched.
constexpr KeywordRule kKeywords[] = {
    {"address", kAddress, Takes::value, false, on_address},
    {"notify", kNotify, Takes::value, false, on_notify},
    {"version", kVersion, Takes::value, false, on_version},
    {"community", kCommunity, Takes::value, false, on_community},
    {"timeout", kTimeout, Takes::value, false, on_timeout},
    {"retries", kRetries, Takes::value, false, on_retries},
    {"acknowledge", kAcknowledge, Takes::value, false, on_acknowledge},
    {"enterprise", kEnterprise, Takes::value, true, on_enterprise},
    {"user", kUser, Takes::value, false, on_user},
    {"auth", kAuth, Takes::words, false, on_auth},
    {"priv", kPriv, Takes::words, false, on_priv},
    {"context", kContext, Takes::value_or_empty, false, on_context},
    {"engine-id", kEngineId, Takes::value, false, on_engine_id},
    {"spool", kSpool, Takes::value, true, on_spool},
    {"spool-limit", kSpoolLimit, Takes::value, true, on_spool_limit},
    {"debug", kDebug, Takes::value, false, on_debug},
};

// Keywords must match in case, unlike the protocol words after auth and priv: "Notify" is unknown.
const KeywordRule* find_keyword(const char* word, size_t n) {
    for (const KeywordRule& k : kKeywords) {
        if (equal_word(word, n, k.word)) {
            return &k;
        }
    }
    return nullptr;
}

// The keyword's rule, once it is known to be allowed where it stands and
// not given twice.
Problem take_keyword(Reader* r, const char* word, size_t n,
                     const KeywordRule** rule) {
    const KeywordRule* k = find_keyword(word, n);
    // Tested before the unknown keyword, so a misspelled word ahead of the first block gets this
    // message, which lists what may stand there.
    if (!r->in_block && (k == nullptr || !k->top_level)) {
        return fail(r,
                    "\"%s\" outside a destination block: only enterprise, "
                    "spool and spool-limit may stand before the first "
                    "destination",
                    shown_n(word, n).text);
    }
    if (k == nullptr) {
        return fail(r, "unknown keyword \"%s\"", shown_n(word, n).text);
    }
    // Two sets of bits, so a spool before the first block does not clash with one inside a block.
    // begin_block clears given for its new block, while top_given lasts for the whole file.
    uint32_t* given = r->in_block ? &r->given : &r->top_given;
    // After notify (2) and version (4) the set is 6; a second notify finds 6 & 2 nonzero and is
    // refused. address may be repeated, and on_address limits how often.
    if (k->bit != kAddress && (*given & k->bit) != 0) {
        return fail(r,
                    r->in_block ? "%s given twice in one destination"
                                : "%s given twice",
                    k->word);
    }
    *given |= k->bit;
    *rule = k;
    return {};
}

// A keyword line, in a block or before the first one.
Problem read_keyword(Reader* r, const char* word, size_t n, Cursor* c) {
    const KeywordRule* k = nullptr;
    const Problem taken = take_keyword(r, word, n, &k);
    if (!taken.ok()) {
        return taken;
    }
    // For a keyword that takes words, r->value still holds the text of an earlier line, so its
    // handler must read from rest and leave text and len alone.
    Value v{c, r->value, 0};
    if (k->takes != Takes::words) {
        const ValueStatus s = take_value(c, r->value, sizeof r->value, &v.len);
        // take_value writes nothing when the value is missing, so the empty text is made here;
        // v.len is still 0.
        if (s == ValueStatus::missing && k->takes == Takes::value_or_empty) {
            r->value[0] = '\0';
        } else if (s != ValueStatus::ok) {
            return fail(r, "%s %s", k->word, value_problem(s));
        }
    }
    return k->handler(r, v);
}

Problem check_version3(Reader* r) {
    const DestinationSettings& s = r->block.settings;
    const size_t at = r->block_line;
    // Both tests are needed: the bit says that a user was given, the length that it was not
    // written as an empty quoted text.
    if ((r->given & kUser) == 0 || s.usm.user_len == 0) {
        return fail_at(r, at, "version 3 needs a user");
    }
    if ((r->given & kCommunity) != 0) {
        return fail_at(r, at,
                       "version 3 takes no community: it uses user, auth and "
                       "priv");
    }
    if (s.usm.has_priv && !s.usm.has_auth) {
        return fail_at(r, at, "priv needs auth");
    }
    // Auth and priv keys are both measured by the digest of the auth protocol: with SHA-256 each
    // must be 32 bytes, or 64 hex digits, whatever the priv protocol. The check above makes sure
    // that auth is set whenever priv is. Passphrases were checked for length when they were read.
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
    return {};
}

// The checks that need the whole block.
Problem check_block(Reader* r) {
    const DestinationSettings& s = r->block.settings;
    const size_t at = r->block_line;
    // The * block cannot have an address, and a program's block may go without one; other blocks
    // need at least one.
    if (!r->block_is_star && !r->from_program && r->block.address_count == 0) {
        return fail_at(r, at, "destination \"%s\" has no address",
                       quoted(r->block_name).text);
    }
    if (s.notify == Notify::inform && s.version == SnmpVersion::v1) {
        return fail_at(r, at,
                       "notify inform needs version 2c or 3: SNMPv1 has no "
                       "inform");
    }
    if (s.version == SnmpVersion::v3) {
        const Problem p = check_version3(r);
        if (!p.ok()) {
            return p;
        }
    } else if ((r->given & kVersion3Only) != 0) {
        return fail_at(r, at,
                       "user, auth, priv, context and engine-id need version "
                       "3");
    }
    // Looks at the block's own bits: a spool before the first block is in top_given and is no
    // problem for a block that sends traps.
    if ((r->given & kSpool) != 0 && s.notify != Notify::inform) {
        return fail_at(r, r->spool_line,
                       "spool keeps informs that were not acknowledged; "
                       "destination \"%s\" sends traps",
                       quoted(r->block_name).text);
    }
    return {};
}

// Whether a problem in the block being read is passed over: the reader
// is tolerant and the block is one the destination does not use.
bool passes_over(const Reader* r) {
    // Problems before the first block or in the * block are reported even to a tolerant reader,
    // because those settings are not tied to one destination name.
    return r->tolerant && r->in_block && !r->block_is_star &&
           !r->block_is_wanted;
}

// The problem, unless it is passed over; a block passed over is read on
// (its secrets still count for who may read the file) and left out.
Problem unless_passed_over(Reader* r, const Problem& p) {
    if (p.ok() || !passes_over(r)) {
        return p;
    }
    // From here on end_block neither checks nor keeps the block, whose settings may be half read.
    r->block_passed_over = true;
    return {};
}

// Checks a finished block and keeps it if the caller wants it.
Problem end_block(Reader* r) {
    if (!r->in_block) {
        return {};
    }
    // passes_over looks at in_block, so it has to be asked before in_block is cleared below.
    const bool passed_over = passes_over(r);
    const Problem p = r->block_passed_over ? Problem{} : check_block(r);
    r->in_block = false;
    if (!p.ok() && !passed_over) {
        return p;
    }
    // Reached with a problem when the block is passed over: its secrets are wiped and reading goes
    // on as if the block were not there.
    if (!p.ok() || r->block_passed_over) {
        wipe_block_secrets(&r->block);
        return {};
    }
    if (r->block_is_star) {
        r->config->has_star = true;
        copy_block(r->block, &r->config->star);
    } else if (r->block_is_wanted) {
        r->config->found = true;
        copy_block(r->block, &r->config->named);
    }
    // A sound block that is neither * nor wanted comes here too: it was checked, is not copied,
    // and its secrets go.
    wipe_block_secrets(&r->block);
    return {};
}

Problem begin_block(Reader* r, Cursor* c) {
    // The block before is finished first, while r->block, its name and its line still describe it.
    // Its problem is reported ahead of any in the new line.
    const Problem ended = end_block(r);
    if (!ended.ok()) {
        return ended;
    }
    size_t len = 0;
    const ValueStatus status = take_value(c, r->value, sizeof r->value, &len);
    if (status != ValueStatus::ok) {
        return fail(r, "destination %s", value_problem(status));
    }
    if (len > kMaxName) {
        return fail(r, "destination name longer than 64 bytes");
    }
    // Names are compared for all blocks, wanted or not, with case counting. "*" is kept in the
    // list as well, so a second * block is refused here.
    for (size_t i = 0; i < r->name_count; i++) {
        if (std::strcmp(r->names[i], r->value) == 0) {
            return fail(r, "destination \"%s\" given twice",
                        quoted(r->value).text);
        }
    }
    if (r->name_count == kMaxBlocks) {
        return fail(r, "more than %zu destinations", kMaxBlocks);
    }
    // The length check above leaves room for the name and its NUL, and the count check keeps the
    // index within names.
    std::memcpy(r->names[r->name_count++], r->value, len + 1);
    std::memcpy(r->block_name, r->value, len + 1);
    r->in_block = true;
    r->block_is_star = std::strcmp(r->value, "*") == 0;
    // wanted may be null, and then no block is the named one. A wanted text of "*" does not pick
    // the * block as the named one either.
    r->block_is_wanted = r->wanted != nullptr && !r->block_is_star &&
                         std::strcmp(r->wanted, r->value) == 0;
    r->block_line = r->line;
    r->block_passed_over = false;
    r->given = 0;
    // Starting from the defaults keeps the settings of the block before from carrying over into
    // this one.
    r->block.settings = default_settings();
    r->block.address_count = 0;
    return {};
}

}  // namespace

// Makes the reader ready, without an open block. It does not set the settings in r->block, which
// begin_block or start_program_block fills in, and it leaves the contents of the Config as they
// are, so the caller must have prepared those.
void start_schema(SchemaReader* r, Config* config, const char* wanted,
                  bool tolerant) {
    r->config = config;
    r->wanted = wanted;
    r->line = 0;
    r->holds_secret = false;
    r->tolerant = tolerant;
    r->block_passed_over = false;
    r->from_program = false;
    r->top_given = 0;
    r->in_block = false;
    r->block_is_star = false;
    r->block_is_wanted = false;
    r->block_line = 0;
    r->spool_line = 0;
    r->given = 0;
    r->block_name[0] = '\0';
    r->block.address_count = 0;
    r->name_count = 0;
    r->value[0] = '\0';
}

// To be called however the reading ends: after a problem, r->block and r->value can still hold a
// passphrase or community. What was copied to the Config is not touched.
void wipe_schema_secrets(SchemaReader* r) {
    wipe_block_secrets(&r->block);
    wipe(r->value, sizeof r->value);
}

Problem read_config_line(SchemaReader* r, size_t line, char* text) {
    r->line = line;
    Cursor c{text};
    const char* word;
    const size_t n = take_word(&c, &word);
    // An empty or blank line gives a word of length 0. A comment is known by the first byte of its
    // word, so "#notify" is one too.
    if (n == 0 || word[0] == '#') {
        return {};
    }
    if (equal_word(word, n, "destination")) {
        // Not run through unless_passed_over: a bad destination line is a problem for a tolerant
        // reader as well, since it is then unclear whose settings follow.
        return begin_block(r, &c);
    }
    return unless_passed_over(r, read_keyword(r, word, n, &c));
}

// Closes the last block, which no destination line follows; without this call it would be neither
// checked nor kept.
Problem end_config(SchemaReader* r) { return end_block(r); }

void start_program_block(SchemaReader* r, Config* config,
                         const char* destination,
                         const DestinationBlock& base) {
    // Comes first because it clears the flags set below and the address count that copy_block
    // fills in. It also leaves given at 0, so the program may set once more what base already
    // sets.
    start_schema(r, config, destination);
    r->from_program = true;
    r->in_block = true;
    r->block_is_wanted = true;
    // Messages name the block by the destination text, whose URI may hold
    // a community: it is shown as describe_destination hides it.
    TextBuffer block_name(r->block_name);
    describe_destination(destination, &block_name);
    copy_block(base, &r->block);
}

Problem read_program_setting(SchemaReader* r, const char* keyword,
                             const char* value) {
    const KeywordRule* k = nullptr;
    // Read before take_keyword, which sets the address bit and would make the first address look
    // like a later one.
    const bool first_address = (r->given & kAddress) == 0;
    const Problem taken = take_keyword(r, keyword, std::strlen(keyword), &k);
    if (!taken.ok()) {
        return taken;
    }
    // The program's addresses replace the file's.
    if (k->bit == kAddress && first_address) {
        DestinationBlock* b = &r->block;
        for (size_t i = 0; i < b->address_count; i++) {
            wipe(b->addresses[i], sizeof b->addresses[i]);
        }
        b->address_count = 0;
    }
    Cursor rest{value};
    Value v{&rest, r->value, std::strlen(value)};
    if (k->takes != Takes::words) {
        // The program's text does not pass through take_value: quotes, '#' and blanks in it are
        // part of the value, and an empty text counts as missing.
        if (v.len == 0 && k->takes != Takes::value_or_empty) {
            return fail(r, "%s %s", k->word,
                        value_problem(ValueStatus::missing));
        }
        if (v.len >= sizeof r->value) {
            return fail(r, "%s %s", k->word,
                        value_problem(ValueStatus::too_long));
        }
        // The handlers expect the value in r->value with its NUL; the test above made sure that
        // both fit.
        std::memcpy(r->value, value, v.len + 1);
    }
    return k->handler(r, v);
}

// Does for a program's block what end_block does for one from the file. On a problem, found and
// named in the Config stay as they were.
Problem end_program_block(SchemaReader* r) {
    // What the file gave counts as given for the checks of the whole.
    const DestinationSettings& s = r->block.settings;
    const UsmSettings& usm = s.usm;
    // Lists the bits that check_block and check_version3 look at; a check on a further bit needs
    // its row here. If the file's block has a community and the program sets version 3,
    // has_community sets kCommunity and the pair is refused. In the same way a user from the file
    // satisfies version 3 without the program naming one.
    const struct {
        bool given;
        Keyword bit;
    } from_file[] = {
        {s.has_community, kCommunity},  {s.has_spool, kSpool},
        {usm.user_len > 0, kUser},      {usm.has_auth, kAuth},
        {usm.has_priv, kPriv},          {usm.context_len > 0, kContext},
        {usm.has_engine_id, kEngineId},
    };
    for (const auto& f : from_file) {
        if (f.given) {
            r->given |= f.bit;
        }
    }
    const Problem p = check_block(r);
    r->in_block = false;
    if (!p.ok()) {
        return p;
    }
    r->config->found = true;
    copy_block(r->block, &r->config->named);
    wipe_block_secrets(&r->block);
    return {};
}

}  // namespace netmgt
