/*
 * Turns the text of a configuration value into a number, bytes, an object identifier or a path.
 * The readers keep no state between calls, and they report a refusal only as false or a status, so
 * the caller words the problem. An output counts only on success: read_seconds and read_directory
 * may already have written to theirs when they refuse.
 */
#include "config/config_values.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "text/hex_text.h"

namespace netmgt {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The running user's home directory from the password database into out
// (cap bytes), when it is an absolute path.
DirectoryStatus home_from_passwd(char* out, size_t cap) {
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to tell; the sizes tried are then 1024, 4096 and so on
    // up to 1048576.
    size_t size = hint > 0 ? static_cast<size_t>(hint) : 1024;
    // Entries larger than the hint exist (long GECOS fields): the buffer
    // grows a few times, up to 1 MiB.
    DirectoryStatus status = DirectoryStatus::no_home;
    for (; size <= (1u << 20); size *= 4) {
        char* buffer = static_cast<char*>(std::malloc(size));
        if (buffer == nullptr) {
            return DirectoryStatus::no_home;
        }
        passwd entry;
        passwd* found = nullptr;
        const int rc = getpwuid_r(geteuid(), &entry, buffer, size, &found);
        if (rc == 0 && found != nullptr && entry.pw_dir != nullptr &&
            entry.pw_dir[0] == '/') {
            // The path lies inside buffer, so it is copied out before the free below.
            status = std::strlen(entry.pw_dir) < cap
                         ? DirectoryStatus::ok
                         : DirectoryStatus::too_long;
            if (status == DirectoryStatus::ok) {
                std::strcpy(out, entry.pw_dir);
            }
        }
        std::free(buffer);
        // Only ERANGE means a larger buffer could help; a missing entry or another error ends the
        // search.
        if (rc != ERANGE) {
            break;
        }
    }
    return status;
}

// $HOME, else the password database's home directory, into out; only an
// absolute path counts.
DirectoryStatus home_directory(char* out, size_t cap) {
    // secure_getenv: a program running with raised privileges takes no
    // directory from its caller's environment.
    const char* home = secure_getenv("HOME");
    // An unset, empty or relative HOME falls back to the password database, but an absolute one
    // that is too long is refused.
    if (home == nullptr || home[0] != '/') {
        return home_from_passwd(out, cap);
    }
    if (std::strlen(home) >= cap) {
        return DirectoryStatus::too_long;
    }
    std::strcpy(out, home);
    return DirectoryStatus::ok;
}

}  // namespace

bool read_hex(const char* text, uint8_t* out, size_t cap, size_t* len) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
    }
    const size_t digits = std::strlen(text);
    // The size is checked before hex_bytes writes to out: with cap 4, ten digits would make 5
    // bytes and are refused.
    if (digits == 0 || digits / 2 > cap || !hex_bytes(text, digits, out)) {
        return false;
    }
    *len = digits / 2;
    return true;
}

bool read_seconds(const char* text, int64_t max_ms, int64_t* ms) {
    int64_t whole = 0;
    const char* p = text;
    if (!is_digit(*p)) {
        return false;
    }
    while (is_digit(*p)) {
        whole = whole * 10 + (*p - '0');
        // Checking after each digit keeps whole small, so a long run of digits cannot overflow it.
        if (whole > max_ms / 1000) {
            return false;
        }
        p++;
    }
    int64_t fraction = 0;
    int digits = 0;
    if (*p == '.') {
        p++;
        // A fourth decimal stays unread and fails the end-of-text check below, so "1.2345" is
        // refused, not rounded.
        while (is_digit(*p) && digits < 3) {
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
    // Scales the decimals to milliseconds: "1.5" has fraction 5 after one digit, which becomes
    // 500, and the result is 1500.
    for (; digits < 3; digits++) {
        fraction *= 10;
    }
    *ms = whole * 1000 + fraction;
    // The fraction can still pass the limit: with max_ms 60000, "60.5" gets here as 60500. Zero is
    // refused here too.
    return *ms > 0 && *ms <= max_ms;
}

bool read_count(const char* text, int32_t low, int32_t high, int32_t* out) {
    int64_t v = 0;
    if (*text == '\0') {
        return false;
    }
    for (const char* p = text; *p != '\0'; p++) {
        if (!is_digit(*p)) {
            return false;
        }
        v = v * 10 + (*p - '0');
        if (v > high) {
            return false;
        }
    }
    if (v < low) {
        return false;
    }
    *out = static_cast<int32_t>(v);
    return true;
}

bool read_enterprise(const char* text, ObjectId* out) {
    static constexpr uint32_t kEnterprises[] = {1, 3, 6, 1, 4, 1};
    // Seven arcs are the six of the prefix and the enterprise number; the count is checked before
    // the prefix is compared.
    if (oid_parse_dotted(text, out) != DottedText::ok || out->count < 7 ||
        out->count > kMaxEnterpriseArcs) {
        return false;
    }
    return std::memcmp(out->arcs, kEnterprises, sizeof kEnterprises) == 0;
}

DirectoryStatus read_directory(const char* text, char* out, size_t cap) {
    // A bare "~" or "~name/x" does not match and is refused as not absolute.
    if (std::strncmp(text, "~/", 2) != 0) {
        if (text[0] != '/') {
            return DirectoryStatus::not_absolute;
        }
        if (std::strlen(text) >= cap) {
            return DirectoryStatus::too_long;
        }
        std::strcpy(out, text);
        return DirectoryStatus::ok;
    }
    // The path is built in place: the home directory goes into out first, then the rest is
    // appended. It begins with "/", so home_len is at least 1 below.
    const DirectoryStatus home = home_directory(out, cap);
    if (home != DirectoryStatus::ok) {
        return home;
    }
    const size_t home_len = std::strlen(out);
    // "~/x" with a home of "/" is "/x", not "//x".
    const char* rest = out[home_len - 1] == '/' ? text + 2 : text + 1;
    if (home_len + std::strlen(rest) >= cap) {
        return DirectoryStatus::too_long;
    }
    std::strcpy(out + home_len, rest);
    return DirectoryStatus::ok;
}

}  // namespace netmgt
