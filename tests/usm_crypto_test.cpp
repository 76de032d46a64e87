// SNMPv3 USM cryptography against published vectors (RFC 3414 A.3, RFC 2202,
// RFC 4231, NIST SP 800-38A) and against keys worked out apart from Nettle
// by tests/vectors/usm_keys.py; and Nettle loaded on first use only.
#include "usm/usm_crypto.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "netmgt.h"
#include "support/hex.h"
#include "support/process.h"

// Checks key derivation, message authentication and AES-CFB encryption by comparing results with
// tables in hex, and checks when and how Nettle gets loaded. Small helpers turn hex and names into
// bytes and UsmKey values, and turn what the library returns back into hex for the comparison. The
// load tests look at state that belongs to a whole process, so they can run this same binary again
// as a child, steer it with USM_CRYPTO_TEST_ variables in its environment, and judge it by its
// exit status and printed summary. The remaining tests call the library directly in the current
// process.
extern char** environ;

namespace {

using netmgt::AuthProtocol;
using netmgt::PrivProtocol;
using netmgt::Problem;
using netmgt::UsmKey;

// Indexed by the numeric value of AuthProtocol, so the order here must follow the enumerators. The
// names are also printed by line_of and must be spelled as the key script spells them.
const char* const kAuthNames[] = {"sha1", "sha224", "sha256", "sha384",
                                  "sha512"};
// The position of a name is the numeric value of its PrivProtocol: priv_named casts the index
// back, so "aes192_c" at index 4 becomes value 4. Reordering this list would silently test the
// wrong protocol.
const char* const kPrivNames[] = {"none",   "aes128",   "aes192",
                                  "aes256", "aes192_c", "aes256_c"};

// There is no range check, so the value must be one of the five named hashes. The out-of-range
// value 5 used by the refusal tests must not be passed here.
const char* name_of(AuthProtocol p) {
    return kAuthNames[static_cast<size_t>(p)];
}

// An unknown name is recorded as a test failure without stopping the caller. The none it then
// returns is a value that localize_priv_key is expected to refuse, so a misspelt table row cannot
// pass.
PrivProtocol priv_named(const std::string& name) {
    for (size_t i = 0; i < std::size(kPrivNames); i++) {
        if (name == kPrivNames[i]) {
            return static_cast<PrivProtocol>(i);
        }
    }
    ADD_FAILURE() << "no privacy protocol " << name;
    return PrivProtocol::none;
}

// "0a 1b 2c" for reading a mismatch.
std::string spaced(const std::string& hex) {
    // The separator is added only while another pair follows. For "0a1b2c" the steps at 0 and 2
    // add a space, and at 4 the test 6 < 6 fails, so nothing trails the last pair.
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        out += hex.substr(i, 2) + (i + 2 < hex.size() ? " " : "");
    }
    return out;
}

// Only the first len bytes count as the key; whatever lies behind them in the array is left out of
// the comparison.
std::string key_hex(const UsmKey& key) { return hex_of(key.bytes, key.len); }

// The terminating NUL is left out, so "maplesyrup" gives exactly 10 bytes. One byte more would
// change every key derived from it.
std::vector<uint8_t> bytes_of(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// The key starts zeroed, so the bytes past len are defined. The caller must pass no more bytes
// than the array in UsmKey holds; the longest key in the tables here is 32 bytes.
UsmKey key_of(const std::vector<uint8_t>& bytes) {
    UsmKey key{};
    std::memcpy(key.bytes, bytes.data(), bytes.size());
    key.len = bytes.size();
    return key;
}

// The line of /proc/self/maps naming file, or "".
std::string mapping_of(const std::string& file) {
    // The map is read afresh on each call, so two calls around a library call show what that call
    // loaded. The match is a plain substring and the first line wins; a library normally has
    // several lines, one per segment.
    for (const std::string& line : split_lines(read_file("/proc/self/maps"))) {
        if (line.find(file) != std::string::npos) {
            return line;
        }
    }
    return "";
}

// readlink writes no terminating NUL, so the string is built from the returned length. A failure
// gives an empty path.
std::string self_path() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : "";
}

// Builds a child's whole environment: a copy of this process's, with one "NAME=value" put at the
// end. An empty setting adds nothing, which leaves a plain copy.
std::vector<std::string> environment_plus(const std::string& setting) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; e++) {
        env.push_back(*e);
    }
    if (!setting.empty()) {
        env.push_back(setting);
    }
    return env;
}

// The exit status alone proves too little, because a skipped test also ends with status 0. The
// summary line must say that one test passed, which shows that the child really ran the one it was
// asked for.
void expect_ran_alone(const ProcessResult& r) {
    EXPECT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos)
        << r.out << r.err;
}

// sizeof counts the terminating NUL, so the whole message is 26 bytes. Other tests borrow its
// first 10 bytes as a passphrase or its first 16 as text to encrypt.
const uint8_t kMessage[] = "a message to authenticate";

// First, so that it runs in a process of its own even when every test runs
// in one; if another test loaded Nettle already, a fresh process looks.
TEST(NettleLoad, OnFirstUseOnly) {
    // Marks the child. Without it, a binary that had Nettle mapped from the start would start
    // children without end; with it, the child goes on to the checks below and fails there.
    const char kAlone[] = "USM_CRYPTO_TEST_ALONE";
    if (mapping_of("libnettle.so") != "" && std::getenv(kAlone) == nullptr) {
        expect_ran_alone(run_process(
            self_path(),
            {"usm_crypto_test", "--gtest_filter=NettleLoad.OnFirstUseOnly"},
            environment_plus(std::string(kAlone) + "=1"), 60000));
        // The child has made the checks. Going on here would fail, since Nettle is already mapped
        // in this process.
        return;
    }
    // Asking for a size must not load the library: the map is checked right after this call and
    // before the first real MAC.
    EXPECT_EQ(netmgt::auth_mac_size(AuthProtocol::sha256), 24u);
    EXPECT_EQ(mapping_of("libnettle.so"), "");
    const UsmKey key = key_of({1, 2, 3});
    uint8_t mac[24];
    // The first call that needs a hash, and so the one that must bring the library in. The buffer
    // holds the 24 bytes that auth_mac_size gives for SHA-256.
    Problem p = netmgt::auth_mac(AuthProtocol::sha256, key, kMessage,
                                 sizeof kMessage, mac);
    ASSERT_TRUE(p.ok()) << p.reason;
    EXPECT_NE(mapping_of("libnettle.so.8"), "");
}

// What the library reports, twice, while libnettle.so.8 is hidden; with
// USM_CRYPTO_TEST_UNCOVER set, the file is uncovered between the two.
void expect_crypto_problem_twice(const char* reason) {
    for (int attempt = 1; attempt <= 2; attempt++) {
        // A non-empty passphrase and a known hash, so that the call is not turned down as a bad
        // argument before Nettle is tried.
        UsmKey ku;
        Problem p =
            netmgt::password_to_key(AuthProtocol::sha1, kMessage, 10, &ku);
        EXPECT_EQ(p.code, NETMGT_ERR_CRYPTO) << "attempt " << attempt;
        EXPECT_STREQ(p.reason, reason) << "attempt " << attempt;
        const char* uncover = std::getenv("USM_CRYPTO_TEST_UNCOVER");
        // Between the attempts the cover is taken off, and the test itself loads the library and
        // finds nettle_sha1 in it. That proves the file is usable again, so a second failure can
        // only come from the library under test holding on to its first result.
        if (attempt == 1 && uncover != nullptr) {
            ASSERT_EQ(umount2(uncover, 0), 0) << std::strerror(errno);
            void* lib = dlopen("libnettle.so.8", RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(lib, nullptr) << dlerror();
            EXPECT_NE(dlsym(lib, "nettle_sha1"), nullptr);
        }
    }
}

// Why a child cannot have a mount namespace of its own, or "".
std::string no_mount_namespace() {
    // Tries the real thing with a command that does nothing, since even root can be denied a new
    // mount namespace, for example in a container. Both this and the user ID must be right before
    // the test goes ahead.
    const ProcessResult probe =
        run_process("/usr/bin/unshare", {"unshare", "--mount", "true"},
                    environment_plus(""));
    if (geteuid() != 0 || !probe.exited || probe.status != 0) {
        return "no mount namespace of our own (root needed): " + probe.err;
    }
    return "";
}

// Runs NettleMissing.IsACryptoProblemForTheProcess in a mount namespace of
// its own, where libnettle.so.8 is covered by stand_in, expecting reason.
void run_with_nettle_hidden(const std::string& stand_in, const char* reason,
                            bool uncover) {
    char lib[PATH_MAX];
    // The mount has to cover the file itself, so symbolic links on the way to it are resolved
    // first. The same resolved path is what the child later unmounts.
    ASSERT_NE(realpath(NETTLE_FILE, lib), nullptr) << NETTLE_FILE;
    // The expected reason travels in the environment. Its presence also tells the child to make
    // the two attempts instead of starting children of its own.
    std::vector<std::string> env =
        environment_plus(std::string("USM_CRYPTO_TEST_WANT=") + reason);
    if (uncover) {
        env.push_back(std::string("USM_CRYPTO_TEST_UNCOVER=") + lib);
    }
    // Private propagation keeps the bind mount from reaching the rest of the system. In the shell
    // command the second "sh" fills $0, so stand_in is $1, the library $2, this binary $3 and the
    // filter $4. Passing them as arguments spares any quoting of paths. exec replaces the shell,
    // so the exit status seen here is the test's own, and && keeps the test from running if the
    // mount failed.
    expect_ran_alone(run_process(
        "/usr/bin/unshare",
        {"unshare", "--mount", "--propagation", "private", "sh", "-c",
         "mount --bind \"$1\" \"$2\" && exec \"$3\" \"$4\"", "sh", stand_in,
         lib, self_path(),
         "--gtest_filter=NettleMissing.IsACryptoProblemForTheProcess"},
        env, 60000));
}

// libnettle.so.8 covered by an empty file (it does not load) or by libc
// (it lacks every function).  The failure stays for the process: the last
// row uncovers the file after the first attempt, and the second fails
// all the same.
TEST(NettleMissing, IsACryptoProblemForTheProcess) {
    // This test plays two parts. With the variable set it is the child, already behind the covered
    // file; without it, it is the parent that starts one child per row.
    if (const char* reason = std::getenv("USM_CRYPTO_TEST_WANT")) {
        expect_crypto_problem_twice(reason);
        return;
    }
    if (const std::string why = no_mount_namespace(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // The libc this process runs with is certainly a loadable library for this platform, so
    // covering Nettle with it gets past loading and fails at the function lookup instead.
    const std::string libc_line = mapping_of("/libc.so.6");
    ASSERT_NE(libc_line, "");
    // The fields before the path in a maps line hold no slash, so the first one starts the path,
    // which runs to the end of the line.
    const std::string libc = libc_line.substr(libc_line.find('/'));
    // Compared letter for letter with the library's reason, so a change of wording there has to be
    // made here too.
    const char kNotLoaded[] =
        "libnettle.so.8 could not be loaded (install libnettle8)";
    const struct {
        std::string stand_in;
        const char* reason;
        bool uncover;
    } cases[] = {
        {"/dev/null", kNotLoaded, false},
        {libc, "libnettle.so.8 lacks a function SNMPv3 needs", false},
        {"/dev/null", kNotLoaded, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stand_in + (c.uncover ? ", uncovered" : ""));
        run_with_nettle_hidden(c.stand_in, c.reason, c.uncover);
    }
}

// Pins both sizes for each hash: the full digest and the shorter MAC that is kept of it, such as
// 32 and 24 bytes for SHA-256. The value 5, one past sha512, must give 0 for both.
TEST(UsmSizes, PerProtocol) {
    const struct {
        AuthProtocol auth;
        size_t digest;
        size_t mac;
    } auth[] = {
        {AuthProtocol::sha1, 20, 12},   {AuthProtocol::sha224, 28, 16},
        {AuthProtocol::sha256, 32, 24}, {AuthProtocol::sha384, 48, 32},
        {AuthProtocol::sha512, 64, 48}, {static_cast<AuthProtocol>(5), 0, 0},
    };
    for (const auto& a : auth) {
        EXPECT_EQ(netmgt::auth_digest_size(a.auth), a.digest)
            << static_cast<int>(a.auth);
        EXPECT_EQ(netmgt::auth_mac_size(a.auth), a.mac)
            << static_cast<int>(a.auth);
    }
    // Indexed by the numeric value of PrivProtocol. The _c variants at 4 and 5 have the same sizes
    // as aes192 and aes256, and the last entry is one past the final protocol, which must give 0
    // just as none does.
    const size_t keys[] = {0, 16, 24, 32, 24, 32, 0};
    for (size_t i = 0; i < std::size(keys); i++) {
        EXPECT_EQ(netmgt::priv_key_size(static_cast<PrivProtocol>(i)), keys[i])
            << i;
    }
}

// Engine ID and passphrase of RFC 3414 A.3.
const uint8_t kEngineId[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};

// n bytes 0, 1, ..., 250, 0, 1, ...: a period that no chunk size shares.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; i++) {
        out[i] = static_cast<uint8_t>(i % 251);
    }
    return out;
}

// A name starting with "pattern" stands for generated bytes, so "pattern4097" gives 4097 of them;
// any other name is the passphrase itself. This keeps long inputs out of the table and gives
// lengths on both sides of 4096.
std::vector<uint8_t> passphrase_named(const std::string& name) {
    if (name.rfind("pattern", 0) == 0) {
        return pattern(std::stoul(name.substr(7)));
    }
    return bytes_of(name.c_str());
}

// One expected key. What input means depends on kind: for ku and kul it names the passphrase,
// while for priv it names the privacy protocol and derived supplies the passphrase.
struct KeyRow {
    const char* kind;  // ku, kul (from the passphrase) or priv
    AuthProtocol auth;
    const char* input;  // the passphrase's name, or the privacy protocol
    const char* hex;
};

// The output of tests/vectors/usm_keys.py (hashlib only); its SHA-1 Ku and
// Kul are those of RFC 3414 A.3.2.  The privacy keys are from "maplesyrup".
const KeyRow kKeys[] = {
    {"ku", AuthProtocol::sha1, "maplesyrup",
     "9fb5cc0381497b3793528939ff788d5d79145211"},
    {"kul", AuthProtocol::sha1, "maplesyrup",
     "6695febc9288e36282235fc7151f128497b38f3f"},
    {"ku", AuthProtocol::sha224, "maplesyrup",
     "282a5867ee9aac639ad59df9572c7d3ac0fbc13a905b6df07dbbf00b"},
    {"kul", AuthProtocol::sha224, "maplesyrup",
     "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be682075674"},
    {"ku", AuthProtocol::sha256, "maplesyrup",
     "ab51014d1e077f6017df2b12bee5f5aa72993177e9bb569c4dff5a4ca0b4afac"},
    {"kul", AuthProtocol::sha256, "maplesyrup",
     "8982e0e549e866db361a6b625d84cccc11162d453ee8ce3a6445c2d6776f0f8b"},
    {"ku", AuthProtocol::sha384, "maplesyrup",
     "e06eccdf2c68a06ed034723c9c26e0db3b669e1e2efed49150b55377a2e98f38"
     "3c86fb836857444654b287c93f51ff64"},
    {"kul", AuthProtocol::sha384, "maplesyrup",
     "3b298f16164a11184279d5432bf169e2d2a48307de02b3d3f7e2b4f36eb6f045"
     "5a53689a3937eea07319a633d2ccba78"},
    {"ku", AuthProtocol::sha512, "maplesyrup",
     "7e4396de5aadc77be853819b98c9406265b3a9c37cc3176569847a4e4f6fba63"
     "dd3a73d04924d31a63f95a601f9385af6be4ed1b37f87d040f7c6ed6f8d38a91"},
    {"kul", AuthProtocol::sha512, "maplesyrup",
     "22a5a36cedfcc085807a128d7bc6c2382167ad6c0dbc5fdff856740f3d84c099"
     "ad1ea87a8db096714d9788bd544047c9021e4229ce27e4c0a69250adfcffbb0b"},
    {"ku", AuthProtocol::sha256, "pattern1",
     "30e14955ebf1352266dc2ff8067e68104607e750abb9d3b36582b8af909fcb58"},
    {"ku", AuthProtocol::sha256, "pattern3",
     "aef39f8314ee0936a55a8d1fd3643b4ec9af15b8b7783e3b8acefae59cc446a2"},
    {"ku", AuthProtocol::sha256, "pattern4095",
     "d691e246830f94d0e35663ec3d1b50f00f65c7fa6ba75d5a0ab7150186ee2b56"},
    {"ku", AuthProtocol::sha256, "pattern4096",
     "46fab6aa8494e219aa510388cc7666e30c94c4b10c1c41796698bfa6ff3bb6b0"},
    {"ku", AuthProtocol::sha256, "pattern4097",
     "8af8cb8f9e33364c6195d215288cdb77948b7a6ae0afad09ba3c69bf9443bb3f"},
    {"ku", AuthProtocol::sha256, "pattern10000",
     "f88c72644409b5126d89fc3d00e6be0158496b515c0dc7881489cf7e6579e2b8"},
    {"priv", AuthProtocol::sha1, "aes128", "6695febc9288e36282235fc7151f1284"},
    {"priv", AuthProtocol::sha1, "aes192",
     "6695febc9288e36282235fc7151f128497b38f3f505e07eb"},
    {"priv", AuthProtocol::sha1, "aes256",
     "6695febc9288e36282235fc7151f128497b38f3f505e07eb9af25568fa1f5dbe"},
    {"priv", AuthProtocol::sha1, "aes192_c",
     "6695febc9288e36282235fc7151f128497b38f3f9b8b6d78"},
    {"priv", AuthProtocol::sha1, "aes256_c",
     "6695febc9288e36282235fc7151f128497b38f3f9b8b6d78936ba6e7d19dfd9c"},
    {"priv", AuthProtocol::sha224, "aes128",
     "0bd8827c6e29f8065e08e09237f177e4"},
    {"priv", AuthProtocol::sha224, "aes192",
     "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be6"},
    {"priv", AuthProtocol::sha224, "aes256",
     "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be682075674e82d9bf0"},
    {"priv", AuthProtocol::sha224, "aes192_c",
     "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be6"},
    {"priv", AuthProtocol::sha224, "aes256_c",
     "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be68207567422c34be4"},
    {"priv", AuthProtocol::sha256, "aes128",
     "8982e0e549e866db361a6b625d84cccc"},
    {"priv", AuthProtocol::sha256, "aes192",
     "8982e0e549e866db361a6b625d84cccc11162d453ee8ce3a"},
    {"priv", AuthProtocol::sha256, "aes256",
     "8982e0e549e866db361a6b625d84cccc11162d453ee8ce3a6445c2d6776f0f8b"},
    {"priv", AuthProtocol::sha256, "aes192_c",
     "8982e0e549e866db361a6b625d84cccc11162d453ee8ce3a"},
    {"priv", AuthProtocol::sha256, "aes256_c",
     "8982e0e549e866db361a6b625d84cccc11162d453ee8ce3a6445c2d6776f0f8b"},
};

// Must match a line of the script's output exactly, single spaces included, because
// TableIsTheScriptsOutput compares the joined lines with that output. An example is "priv sha1
// aes128 " followed by the hex.
std::string line_of(const KeyRow& row) {
    return std::string(row.kind) + " " + name_of(row.auth) + " " + row.input +
           " " + row.hex;
}

// The key a row describes, worked out by the library.
std::string derived(const KeyRow& row) {
    const std::string kind = row.kind;
    const std::vector<uint8_t> pass =
        passphrase_named(kind == "priv" ? "maplesyrup" : row.input);
    UsmKey ku;
    // Every kind starts from Ku, the key made from the passphrase alone; kul and priv then bind it
    // to the engine ID. The checks in here are EXPECT and not ASSERT, since ASSERT cannot be used
    // in a function that returns a value.
    Problem p =
        netmgt::password_to_key(row.auth, pass.data(), pass.size(), &ku);
    EXPECT_TRUE(p.ok()) << p.reason;
    if (kind == "ku") {
        return key_hex(ku);
    }
    UsmKey key;
    if (kind == "kul") {
        p = netmgt::localize_key(row.auth, ku, kEngineId, sizeof kEngineId,
                                 &key);
    } else {
        // When the localized key is too short it has to be extended, and the two families differ
        // only in those extra bytes. SHA-1 gives 20 bytes and AES-192 needs 24, so aes192 ends in
        // 505e07eb and aes192_c in 9b8b6d78 after the same 20 bytes. SHA-256 gives 32, enough for
        // each size, so its rows agree between the families.
        p = netmgt::localize_priv_key(row.auth, priv_named(row.input), ku,
                                      kEngineId, sizeof kEngineId, &key);
    }
    EXPECT_TRUE(p.ok()) << p.reason;
    return key_hex(key);
}

TEST(UsmKeys, FromPassphraseAndEngineId) {
    for (const KeyRow& row : kKeys) {
        const std::string got = derived(row);
        // A mismatch does not end the loop, so one run shows every wrong row, with the bytes
        // spaced out for reading.
        EXPECT_EQ(got, row.hex)
            << line_of(row) << "\n  want " << spaced(row.hex) << "\n  got  "
            << spaced(got);
    }
}

TEST(UsmKeys, LocalizedInPlace) {
    const std::vector<uint8_t> pass = bytes_of("maplesyrup");
    UsmKey key;
    ASSERT_TRUE(netmgt::password_to_key(AuthProtocol::sha1, pass.data(),
                                        pass.size(), &key)
                    .ok());
    // The same object is both input and output, so the library must be done with Ku before it
    // writes the result. The expected value is that of the SHA-1 kul row, which was derived into a
    // separate key.
    ASSERT_TRUE(netmgt::localize_key(AuthProtocol::sha1, key, kEngineId,
                                     sizeof kEngineId, &key)
                    .ok());
    EXPECT_EQ(key_hex(key), "6695febc9288e36282235fc7151f128497b38f3f");
}

// Guards the table against edits by hand: the script is run again and its whole output must equal
// the rows, in the same order and with a newline after each. Rows and script therefore have to
// change together.
TEST(UsmKeys, TableIsTheScriptsOutput) {
    if (std::string(PYTHON3).empty()) {
        GTEST_SKIP() << "python3 is not installed";
    }
    std::string want;
    for (const KeyRow& row : kKeys) {
        want += line_of(row) + "\n";
    }
    ProcessResult r = run_process(PYTHON3, {"python3", USM_KEYS_SCRIPT},
                                  environment_plus(""), 60000);
    EXPECT_TRUE(r.exited && r.status == 0) << r.err;
    EXPECT_EQ(r.out, want);
}

// One published HMAC. Key and data are hex text, and source names the section so that a failure
// can be looked up.
struct MacRow {
    const char* source;
    AuthProtocol auth;
    const char* key;
    const char* data;
    const char* digest;  // as published; auth_mac keeps its first bytes
};

// Shared between the rows, since the SHA-1 and SHA-2 vectors use the same inputs for these cases.
const char kKey1[] = "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b";
const char kData1[] = "4869205468657265";  // "Hi There"
const char kKey2[] = "4a656665";           // "Jefe"
const char kData2[] =                      // "what do ya want for nothing?"
    "7768617420646f2079612077616e7420666f72206e6f7468696e673f";
const char kKey3[] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const char kData3[] =
    "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd"
    "dddddddddddddddddddddddddddddddd";
const char kKey4[] = "0102030405060708090a0b0c0d0e0f10111213141516171819";
const char kData4[] =
    "cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd"
    "cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd";
const char kKey5[] = "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c";
const char kData5[] = "546573742057697468205472756e636174696f6e";

const MacRow kMacs[] = {
    {"RFC 2202 2.1", AuthProtocol::sha1, kKey1, kData1,
     "b617318655057264e28bc0b6fb378c8ef146be00"},
    {"RFC 2202 2.2", AuthProtocol::sha1, kKey2, kData2,
     "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
    {"RFC 2202 2.3", AuthProtocol::sha1, kKey3, kData3,
     "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
    {"RFC 2202 2.4", AuthProtocol::sha1, kKey4, kData4,
     "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
    {"RFC 2202 2.5 (HMAC-SHA-1-96)", AuthProtocol::sha1, kKey5, kData5,
     "4c1a03424b55e07fe7f27be1"},
    {"RFC 4231 4.2", AuthProtocol::sha224, kKey1, kData1,
     "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
    {"RFC 4231 4.3", AuthProtocol::sha224, kKey2, kData2,
     "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
    {"RFC 4231 4.6 (128 bits)", AuthProtocol::sha224, kKey5, kData5,
     "0e2aea68a90c8d37c988bcdb9fca6fa8"},
    {"RFC 4231 4.2", AuthProtocol::sha256, kKey1, kData1,
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {"RFC 4231 4.4", AuthProtocol::sha256, kKey3, kData3,
     "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
    {"RFC 4231 4.3", AuthProtocol::sha384, kKey2, kData2,
     "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e"
     "8e2240ca5e69e2c78b3239ecfab21649"},
    {"RFC 4231 4.5", AuthProtocol::sha384, kKey4, kData4,
     "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e"
     "6801dd23c4a7d679ccf8a386c674cffb"},
    {"RFC 4231 4.2", AuthProtocol::sha512, kKey1, kData1,
     "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
     "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
    {"RFC 4231 4.4", AuthProtocol::sha512, kKey3, kData3,
     "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
     "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
};

TEST(AuthMac, PublishedVectorsTruncated) {
    for (const MacRow& row : kMacs) {
        SCOPED_TRACE(std::string(row.source) + " " + name_of(row.auth));
        const size_t size = netmgt::auth_mac_size(row.auth);
        // The trip through bytes puts the published digest into the spelling hex_of uses, so the
        // comparison cannot fail on letter case.
        const std::string published = hex_of(bytes_of_hex(row.digest));
        // Some vectors are published already cut short, and this makes sure that enough is left to
        // compare. The HMAC-SHA-1-96 row has 24 hex digits, exactly twice the 12 bytes of the MAC.
        ASSERT_GE(published.size(), 2 * size);
        const std::string want = published.substr(0, 2 * size);
        const std::vector<uint8_t> data = bytes_of_hex(row.data);
        // One byte more than the MAC: it must stay as it was.
        std::vector<uint8_t> out(size + 1, 0xee);
        Problem p = netmgt::auth_mac(row.auth, key_of(bytes_of_hex(row.key)),
                                     data.data(), data.size(), out.data());
        ASSERT_TRUE(p.ok()) << p.reason;
        const std::string got = hex_of(out.data(), size);
        EXPECT_EQ(got, want)
            << "\n  want " << spaced(want) << "\n  got  " << spaced(got);
        EXPECT_EQ(out[size], 0xee);
    }
}

// NIST SP 800-38A F.3.13, F.3.15 and F.3.17: CFB128-AES128/192/256.Encrypt,
// IV 000102...0f, which is engineBoots 0x00010203, engineTime 0x04050607
// and salt 08...0f.  The privacy protocol only chooses the key size here.
const char kNistPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const uint8_t kNistSalt[8] = {8, 9, 10, 11, 12, 13, 14, 15};
const uint32_t kNistBoots = 0x00010203;
const uint32_t kNistTime = 0x04050607;

// Each row is the same plain text under another key. The protocol must be one whose key size
// equals the length of key, or the library refuses the call.
struct AesRow {
    const char* source;
    PrivProtocol priv;
    const char* key;
    const char* cipher;
};

const AesRow kAes[] = {
    {"F.3.13", PrivProtocol::aes128, "2b7e151628aed2a6abf7158809cf4f3c",
     "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
     "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
    {"F.3.15", PrivProtocol::aes192,
     "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "cdc80d6fddf18cab34c25909c99a417467ce7f7f81173621961a2b70171d3d7a"
     "2e1e8a1dd59b88b1c8e60fed1efac4c9c05f9f9ca9834fa042ae8fba584b09ff"},
    {"F.3.17", PrivProtocol::aes256_c,
     "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
     "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471"},
};

// Encrypts or decrypts the first n bytes of in; the result in hex.
std::string aes(bool encrypt, const AesRow& row, const std::vector<uint8_t>& in,
                size_t n) {
    // The output has exactly n bytes, as many as go in, because CFB adds no padding. The input
    // must hold at least n bytes.
    std::vector<uint8_t> out(n);
    const UsmKey key = key_of(bytes_of_hex(row.key));
    Problem p =
        encrypt ? netmgt::aes_cfb_encrypt(row.priv, key, kNistBoots, kNistTime,
                                          kNistSalt, in.data(), n, out.data())
                : netmgt::aes_cfb_decrypt(row.priv, key, kNistBoots, kNistTime,
                                          kNistSalt, in.data(), n, out.data());
    EXPECT_TRUE(p.ok()) << p.reason;
    return hex_of(out.data(), n);
}

TEST(AesCfb, NistVectorsBothWays) {
    const std::vector<uint8_t> plain = bytes_of_hex(kNistPlain);
    for (const AesRow& row : kAes) {
        const std::vector<uint8_t> cipher = bytes_of_hex(row.cipher);
        // 37 bytes: CFB needs no padding, and the cipher text is a prefix.
        for (size_t n : {plain.size(), size_t{37}}) {
            SCOPED_TRACE(std::string(row.source) + ", " + std::to_string(n) +
                         " bytes");
            // 37 bytes are two whole 16-byte blocks and 5 bytes of a third, so the handling of a
            // partial last block is covered as well.
            const std::string want_cipher = hex_of(cipher.data(), n);
            const std::string want_plain = hex_of(plain.data(), n);
            const std::string got_cipher = aes(true, row, plain, n);
            EXPECT_EQ(got_cipher, want_cipher)
                << "\n  want " << spaced(want_cipher) << "\n  got  "
                << spaced(got_cipher);
            // Decrypts the published cipher text and not the one just produced, so an error that
            // encryption and decryption share cannot cancel itself out.
            const std::string got_plain = aes(false, row, cipher, n);
            EXPECT_EQ(got_plain, want_plain)
                << "\n  want " << spaced(want_plain) << "\n  got  "
                << spaced(got_plain);
        }
    }
}

// Input and output are the same buffer. This matters most for decryption, where each cipher block
// is still needed to decrypt the next one after plain text has taken its place.
TEST(AesCfb, InPlace) {
    const AesRow& row = kAes[0];
    std::vector<uint8_t> text = bytes_of_hex(kNistPlain);
    const UsmKey key = key_of(bytes_of_hex(row.key));
    ASSERT_TRUE(netmgt::aes_cfb_encrypt(row.priv, key, kNistBoots, kNistTime,
                                        kNistSalt, text.data(), text.size(),
                                        text.data())
                    .ok());
    EXPECT_EQ(hex_of(text), row.cipher);
    ASSERT_TRUE(netmgt::aes_cfb_decrypt(row.priv, key, kNistBoots, kNistTime,
                                        kNistSalt, text.data(), text.size(),
                                        text.data())
                    .ok());
    EXPECT_EQ(hex_of(text), kNistPlain);
}

TEST(UsmCrypto, RefusesWhatDoesNotFit) {
    const UsmKey sha1_key = key_of(std::vector<uint8_t>(20, 7));
    const UsmKey aes128_key = key_of(std::vector<uint8_t>(16, 7));
    UsmKey too_long = sha1_key;
    // Only the length is changed, to one more than the 64 bytes of the longest digest.
    too_long.len = 65;
    const AuthProtocol no_auth = static_cast<AuthProtocol>(5);
    UsmKey out;
    uint8_t buf[64];
    // The calls are made while this table is being filled, before the loop looks at any result.
    // They share out and buf, which is harmless because only the returned Problem is checked.
    const struct {
        const char* what;
        Problem problem;
    } cases[] = {
        {"empty passphrase",
         netmgt::password_to_key(AuthProtocol::sha1, kMessage, 0, &out)},
        {"no such hash", netmgt::password_to_key(no_auth, kMessage, 10, &out)},
        {"SHA-1 key localised under SHA-256",
         netmgt::localize_key(AuthProtocol::sha256, sha1_key, kEngineId,
                              sizeof kEngineId, &out)},
        {"privacy key of no protocol",
         netmgt::localize_priv_key(AuthProtocol::sha1, PrivProtocol::none,
                                   sha1_key, kEngineId, sizeof kEngineId,
                                   &out)},
        {"privacy Ku of another hash",
         netmgt::localize_priv_key(AuthProtocol::sha512, PrivProtocol::aes128,
                                   sha1_key, kEngineId, sizeof kEngineId,
                                   &out)},
        {"MAC key over 64 bytes",
         netmgt::auth_mac(AuthProtocol::sha1, too_long, kMessage,
                          sizeof kMessage, buf)},
        {"MAC of no hash",
         netmgt::auth_mac(no_auth, sha1_key, kMessage, sizeof kMessage, buf)},
        {"AES-128 key for AES-256",
         netmgt::aes_cfb_encrypt(PrivProtocol::aes256, aes128_key, 1, 2,
                                 kNistSalt, kMessage, 16, buf)},
        {"AES-128 key for AES-192-C",
         netmgt::aes_cfb_decrypt(PrivProtocol::aes192_c, aes128_key, 1, 2,
                                 kNistSalt, kMessage, 16, buf)},
        {"no privacy protocol",
         netmgt::aes_cfb_decrypt(PrivProtocol::none, aes128_key, 1, 2,
                                 kNistSalt, kMessage, 16, buf)},
    };
    for (const auto& c : cases) {
        // A bad argument has its own code, apart from the NETMGT_ERR_CRYPTO given when Nettle is
        // unusable, and it must come with a reason.
        EXPECT_EQ(c.problem.code, NETMGT_ERR_ARGUMENT) << c.what;
        EXPECT_NE(c.problem.reason, nullptr) << c.what;
    }
}

TEST(UsmCrypto, WipeClearsExactlyTheBytes) {
    uint8_t secret[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The first and last bytes lie outside the wiped range and act as guards: 01 and 08 must
    // survive around six zeros, which catches a wipe that starts early or runs long.
    netmgt::wipe(secret + 1, 6);
    EXPECT_EQ(hex_of(secret, sizeof secret), "0100000000000008");
}

}  // namespace
