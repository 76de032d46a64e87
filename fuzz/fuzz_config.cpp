// The configuration reader over arbitrary files: the input's first line is
// the destination text, the rest is the file, written to a file of the
// target's own (mode 0600) and read as the library reads one.  The target
// checks that
//  (a) a refusal has code NETMGT_ERR_CONFIG and one line of reason that
//      starts with the file's path, and never shows a community, a
//      passphrase or a key the file gives;
//  (b) a read is whole: reading the same file again into the same Config
//      gives the same outcome and the same destination blocks;
//  (c) what a read accepts makes settings within their bounds.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret_memory.h"
#include "config/config.h"
#include "config/config_file.h"
#include "netmgt.h"
#include "require.h"

namespace {

using namespace netmgt;

std::string config_path;
// Large (the spool directories alone are a megabyte): made once, and read
// into run after run as a session's would be.
Config* config;
SpoolDirectories* directories;

// The protocol names auth and priv take, as their reasons list them.
constexpr std::string_view kProtocolTexts =
    "SHA, SHA-1, SHA-224, SHA-256, SHA-384 or SHA-512 (MD5 is broken) "
    "AES, AES-128, AES-192, AES-256, AES-192-C or AES-256-C (DES is broken) "
    "3DES";

bool is_protocol_name(std::string_view word) {
    for (std::string_view names = kProtocolTexts; !names.empty();) {
        const size_t stop = std::min(names.find_first_of(" ,()"), names.size());
        const std::string_view name = names.substr(0, stop);
        if (!name.empty() && word.size() == name.size() &&
            strncasecmp(word.data(), name.data(), name.size()) == 0) {
            return true;
        }
        names.remove_prefix(std::min(stop + 1, names.size()));
    }
    return false;
}

// The words of a line, split at blanks.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    for (;;) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            return words;
        }
        line.remove_prefix(start);
        const size_t stop = std::min(line.find_first_of(" \t"), line.size());
        words.push_back(line.substr(0, stop));
        line.remove_prefix(stop);
    }
}

// The words of community, auth and priv values that a reason must never
// show: a community's words, and every word after auth or priv but a
// protocol name.  A word that could stand in a reason for another reason
// is left out: one shorter than 8 bytes, one of lower-case letters and
// '-' only (as the reasons' own words are), a part of the protocols' list,
// or one the file holds twice.
std::vector<std::string> secret_words(std::string_view file) {
    std::vector<std::string> secrets;
    const std::string_view whole = file;
    while (!file.empty()) {
        const size_t end = std::min(file.find_first_of("\r\n"), file.size());
        // '#' at the start or after a blank starts a comment; one inside
        // quotes is cut as well, which only leaves a word unchecked.
        std::string_view line = file.substr(0, end);
        for (size_t at = line.find('#'); at != std::string_view::npos;
             at = line.find('#', at + 1)) {
            if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t') {
                line = line.substr(0, at);
                break;
            }
        }
        const std::vector<std::string_view> words = words_of(line);
        file.remove_prefix(std::min(end + 1, file.size()));
        if (words.empty() || (words[0] != "community" && words[0] != "auth" &&
                              words[0] != "priv")) {
            continue;
        }
        for (size_t i = 1; i < words.size(); i++) {
            // A quoted word's bytes between its quotes and escapes.
            std::string_view w = words[i];
            w.remove_prefix(std::min(w.find_first_not_of("\"\\"), w.size()));
            w = w.substr(0, w.find_first_of("\"\\#"));
            if (w.size() < 8 || is_protocol_name(w) ||
                kProtocolTexts.find(w) != std::string_view::npos ||
                // Plain words, punctuation and all, are what the library's
                // own messages are made of ("enterprise," in one of them).
                w.find_first_not_of("abcdefghijklmnopqrstuvwxyz-,.:;()") ==
                    std::string_view::npos ||
                whole.find(w) != whole.rfind(w)) {
                continue;
            }
            secrets.emplace_back(w);
        }
    }
    return secrets;
}

bool one_line(const char* text) {
    for (const char* p = text; *p != '\0'; p++) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

void check_block(const DestinationBlock& b, const char* which) {
    REQUIRE(b.address_count <= kMaxAddresses, "%s block: %zu addresses", which,
            b.address_count);
    for (size_t i = 0; i < b.address_count; i++) {
        REQUIRE(std::memchr(b.addresses[i], '\0', kMaxAddressText) != nullptr,
                "%s block: address %zu has no end", which, i);
    }
}

bool same_block(const DestinationBlock& a, const DestinationBlock& b) {
    if (a.address_count != b.address_count) {
        return false;
    }
    for (size_t i = 0; i < a.address_count; i++) {
        if (std::strcmp(a.addresses[i], b.addresses[i]) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Under $TMPDIR, which scripts/fuzz points at a directory it removes
    // when it ends, whether or not a finding aborted the run.
    const char* tmp = std::getenv("TMPDIR");
    std::string dir =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
        "/fuzz_config.XXXXXX";
    REQUIRE(mkdtemp(dir.data()) != nullptr, "no directory for the file in %s",
            dir.c_str());
    config_path = dir + "/netmgt.conf";
    config = new Config();
    directories = new SpoolDirectories();
    // The file and its directory go when the run ends.
    std::atexit([] {
        unlink(config_path.c_str());
        rmdir(config_path.substr(0, config_path.rfind('/')).c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    if (newline == std::string_view::npos || newline > 64) {
        return -1;
    }
    const std::string name(input.substr(0, newline));
    if (name.find('\0') != std::string::npos) {
        return -1;
    }
    const std::string_view file = input.substr(newline + 1);
    const int fd = open(config_path.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    REQUIRE(fd >= 0, "cannot write %s", config_path.c_str());
    REQUIRE(write(fd, file.data(), file.size()) ==
                static_cast<ssize_t>(file.size()),
            "short write to %s", config_path.c_str());
    close(fd);

    config->spool_directories = directories;
    const Problem first =
        read_config_file(config_path.c_str(), name.c_str(), config);
    const std::string first_reason = first.ok() ? "" : first.reason;
    const bool found = config->found;
    const bool has_star = config->has_star;
    const DestinationBlock named = config->named;
    const DestinationBlock star = config->star;

    if (!first.ok()) {
        REQUIRE(first.code == NETMGT_ERR_CONFIG, "code %d", first.code);
        REQUIRE(first_reason.rfind(config_path + ":", 0) == 0, "reason \"%s\"",
                first_reason.c_str());
        REQUIRE(one_line(first.reason), "reason of more than one line");
        // After the path, which is the target's own.
        const std::string said = first_reason.substr(config_path.size());
        for (const std::string& secret : secret_words(file)) {
            REQUIRE(said.find(secret) == std::string::npos,
                    "the reason \"%s\" shows a secret", first_reason.c_str());
        }
    } else {
        REQUIRE(config->present, "a file read is not present");
        REQUIRE(directories->count <= kMaxSpoolDirectories,
                "%zu spool directories", directories->count);
        if (found) {
            check_block(named, "named");
        }
        if (has_star) {
            check_block(star, "star");
        }
        DestinationSettings settings;
        choose_settings(*config, &settings);
        REQUIRE(settings.community_len <= sizeof settings.community,
                "community of %zu bytes", settings.community_len);
        REQUIRE(
            std::memchr(settings.spool, '\0', sizeof settings.spool) != nullptr,
            "spool directory has no end");
        const ObjectId enterprise = chosen_enterprise(*config, settings);
        REQUIRE(enterprise.count >= 2 && enterprise.count <= kMaxArcs,
                "enterprise of %zu arcs", enterprise.count);
        wipe(&settings, sizeof settings);
    }

    const Problem again =
        read_config_file(config_path.c_str(), name.c_str(), config);
    REQUIRE(again.code == first.code, "read again: code %d, first %d",
            again.code, first.code);
    REQUIRE((again.ok() ? "" : std::string(again.reason)) == first_reason,
            "read again: another reason");
    REQUIRE(config->found == found && config->has_star == has_star,
            "read again: other blocks");
    REQUIRE(!found || same_block(config->named, named),
            "read again: another named block");
    REQUIRE(!has_star || same_block(config->star, star),
            "read again: another star block");
    wipe_config_secrets(config);
    return 0;
}
