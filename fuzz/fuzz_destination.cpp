// parse_destination and describe_destination over arbitrary text (up to
// its first NUL), held to three rules:
//  (a) no secret in any text: for a text with an '@', the description is
//      exactly the scheme part (a scheme word and ':' at the start, with
//      the '/'s right after it, if there is one), then "***", then the text
//      from its last '@' on; a text without '@' is shown as it stands;
//  (b) one line per text: no byte below 0x20, no 0x7F and no C1 control
//      character (UTF-8 C2 80 to C2 9F) in a description or in a reason;
//      the description shows such a byte as \xHH, such a character as
//      \u00HH;
//  (c) the code is NETMGT_OK or NETMGT_ERR_DESTINATION, with a reason
//      exactly when it is not NETMGT_OK.
// A description too long for its buffer may stop anywhere and end in
// "...", but up to there it follows the same rules.  No look-up is made.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "netmgt.h"
#include "require.h"
#include "transport/destination.h"

namespace {

using netmgt::DestinationParts;
using netmgt::Problem;

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The text as a C string literal would show it, for the messages here.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        char hex[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (is_control(c) || c >= 0x80) {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool is_c1(const char* p, const char* end) {
    return end - p >= 2 && static_cast<unsigned char>(p[0]) == 0xC2 &&
           static_cast<unsigned char>(p[1]) >= 0x80 &&
           static_cast<unsigned char>(p[1]) <= 0x9F;
}

std::string escaped(const char* begin, const char* end) {
    std::string out;
    for (const char* p = begin; p < end; p++) {
        const auto c = static_cast<unsigned char>(*p);
        if (is_c1(p, end)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u00%02x",
                          static_cast<unsigned char>(p[1]));
            out += hex;
            p++;
        } else if (is_control(c)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += *p;
        }
    }
    return out;
}

// A URI scheme (RFC 3986: a letter, then letters, digits, '+', '-', '.'),
// its ':' and the '/'s after it.
size_t scheme_part_length(const char* text) {
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) {
        return 0;
    }
    size_t n = 1;
    while (std::isalnum(static_cast<unsigned char>(text[n])) ||
           text[n] == '+' || text[n] == '-' || text[n] == '.') {
        n++;
    }
    if (text[n] != ':') {
        return 0;
    }
    n++;
    while (text[n] == '/') {
        n++;
    }
    return n;
}

std::string expected_description(const char* text) {
    const char* end = text + std::strlen(text);
    const char* at = std::strrchr(text, '@');
    if (at == nullptr) {
        return escaped(text, end);
    }
    return std::string(text, scheme_part_length(text)) + "***" +
           escaped(at, end);
}

void check_one_line(const std::string& text, const char* what,
                    const std::string& input) {
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end; p++) {
        const auto c = static_cast<unsigned char>(*p);
        REQUIRE(!is_control(c) && !is_c1(p, end),
                "%s %s has byte 0x%02x; input %s", what, quoted(text).c_str(),
                c, quoted(input).c_str());
    }
}

void check_description(const char* input, size_t cap) {
    // Exactly cap bytes on the heap, so that AddressSanitizer sees a write
    // past the buffer.
    std::vector<char> out(cap);
    netmgt::TextBuffer text(out.data(), cap);
    netmgt::describe_destination(input, &text);
    const size_t len = strnlen(out.data(), cap);
    REQUIRE(len < cap, "no NUL within %zu bytes; input %s", cap,
            quoted(input).c_str());
    const std::string shown(out.data(), len);
    // Escapes are written in lower case; the input may hold "\\xEE" as
    // plain text, so nothing is normalised.
    const std::string want = expected_description(input);
    const std::string& got = shown;
    if (want.size() < cap) {
        REQUIRE(got == want, "description %s, wanted %s (buffer %zu); input %s",
                quoted(shown).c_str(), quoted(want).c_str(), cap,
                quoted(input).c_str());
    } else {
        const bool marked = got.size() >= 3 && got.ends_with("...");
        const std::string kept = got.substr(0, marked ? got.size() - 3 : 0);
        REQUIRE(marked && want.starts_with(kept),
                "cut description %s, wanted a prefix of %s and \"...\" "
                "(buffer %zu); input %s",
                quoted(shown).c_str(), quoted(want).c_str(), cap,
                quoted(input).c_str());
    }
    check_one_line(shown, "description", input);
}

void check_parse(const char* input) {
    DestinationParts parts;
    const Problem p = netmgt::parse_destination(input, &parts);
    REQUIRE(p.code == NETMGT_OK || p.code == NETMGT_ERR_DESTINATION,
            "code %d; input %s", p.code, quoted(input).c_str());
    if (p.code == NETMGT_OK) {
        REQUIRE(p.reason == nullptr || p.reason[0] == '\0',
                "reason \"%s\" with NETMGT_OK; input %s", p.reason,
                quoted(input).c_str());
        REQUIRE(parts.port != 0 &&
                    parts.community_len <= sizeof parts.community &&
                    strnlen(parts.host, sizeof parts.host) < sizeof parts.host,
                "parts out of bounds; input %s", quoted(input).c_str());
        return;
    }
    REQUIRE(p.reason != nullptr && p.reason[0] != '\0',
            "no reason for code %d; input %s", p.code, quoted(input).c_str());
    check_one_line(p.reason, "reason", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* chars = reinterpret_cast<const char*>(data);
    const size_t len = strnlen(chars, size);
    // The text in a heap block of its exact size, so that AddressSanitizer
    // sees a read past its NUL.
    const std::unique_ptr<char[]> text(new char[len + 1]);
    std::memcpy(text.get(), chars, len);
    text[len] = '\0';
    check_parse(text.get());
    // Room for every byte shown as \xHH, and buffers too small for most.
    for (size_t cap : {4 * len + 8, size_t{64}, size_t{24}, size_t{8}}) {
        check_description(text.get(), cap);
    }
    return 0;
}
