// Secrets in memory after a send: passphrases and master keys wiped once
// the keys are derived; communities, localized keys and every message
// that carries one only in memory that core dumps leave out while a
// session lives; nothing at all once it is closed, or once the one-trap
// calls have sent their trap.  A probe process sends and then searches its
// own memory for each secret.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/sendtrap_run.h"
#include "support/udp_peers.h"

namespace {

using Args = std::vector<std::string>;

const std::string kAuthPass = "probe-auth-passphrase";
const std::string kPrivPass = "probe-priv-passphrase";
const std::string kCommunity = "probe-community-s3cret";

// "PHASE NAME" -> {copies a core dump holds, copies left out of it}.
using Findings = std::map<std::string, std::pair<int, int>>;

class Secrets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::string(PYTHON3), "")
            << "python3 is needed (Debian package python3)";
        dir_ = make_temp_dir();
        config_ = write_netmgt_config(
            dir_, "destination v3\n    address " + sink_.address() +
                      "\n    version 3\n    user prober\n    auth SHA-256 " +
                      kAuthPass + "\n    priv AES " + kPrivPass +
                      "\ndestination v2c\n    address " + sink_.address() +
                      "\n    community " + kCommunity + "\n");
    }
    void TearDown() override { remove_tree(dir_); }

    Args env() const { return {"NETMGT_CONFIG=" + config_}; }

    // The masked secrets: passphrases, their Ku and Kul for this host's
    // engine, and the community.
    Args masked() {
        const ProcessResult id =
            run_process(ENGINE_ID_PATH, {"netmgt-engine-id", "v3"}, env());
        EXPECT_EQ(id.status, 0) << id.err;
        const std::string engine = id.out.substr(2, id.out.find('\n') - 2);
        const ProcessResult r =
            run_process(PYTHON3,
                        {"python3", SECRET_PATTERNS_SCRIPT, "sha256", engine,
                         "auth-pass=" + kAuthPass, "priv-pass=" + kPrivPass,
                         "community=" + kCommunity},
                        {}, 30000);
        EXPECT_EQ(r.status, 0) << r.err;
        return split_lines(r.out);
    }

    Findings probe(const std::string& mode, const std::string& destination) {
        Args argv = {"secret_probe", mode, destination};
        for (const std::string& m : masked()) {
            argv.push_back(m);
        }
        const ProcessResult r =
            run_process(SECRET_PROBE_PATH, argv, env(), 60000);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        Findings found;
        for (const std::string& line : split_lines(r.out)) {
            char phase[32];
            char name[64];
            int dumped = 0;
            int excluded = 0;
            if (std::sscanf(line.c_str(), "%31s %63s dumped=%d excluded=%d",
                            phase, name, &dumped, &excluded) == 4) {
                found[std::string(phase) + " " + name] = {dumped, excluded};
            }
        }
        return found;
    }

    Receiver sink_;
    std::string dir_;
    std::string config_;
};

TEST_F(Secrets, NothingIsLeftOnceTheOneTrapCallsHaveSent) {
    for (const std::string destination : {"v3", "v2c"}) {
        const Findings found = probe("oneshot", destination);
        ASSERT_EQ(found.size(), 7u) << destination;
        for (const auto& [what, copies] : found) {
            EXPECT_EQ(copies, std::make_pair(0, 0))
                << destination << ": " << what;
        }
    }
}

// While a session lives it needs the localized keys and the community,
// only where core dumps leave them out; passphrases and master keys of a
// trap destination are gone once the keys are localized.
TEST_F(Secrets, AnOpenSessionKeepsSecretsOutOfCoreDumpsAndClosingWipesThem) {
    const Findings v3 = probe("session", "v3");
    for (const char* gone :
         {"auth-pass", "priv-pass", "auth-pass-ku", "priv-pass-ku"}) {
        EXPECT_EQ(v3.at(std::string("open ") + gone), std::make_pair(0, 0))
            << gone;
    }
    EXPECT_EQ(v3.at("open auth-pass-kul").first, 0);
    EXPECT_GE(v3.at("open auth-pass-kul").second, 1)
        << "the key the session signs with";
    EXPECT_EQ(v3.at("open priv-pass-kul").first, 0);
    const Findings v2c = probe("session", "v2c");
    EXPECT_EQ(v2c.at("open community").first, 0);
    EXPECT_GE(v2c.at("open community").second, 1)
        << "the community the session sends";
    for (const Findings& found : {v3, v2c}) {
        for (const auto& [what, copies] : found) {
            if (what.rfind("closed ", 0) == 0) {
                EXPECT_EQ(copies, std::make_pair(0, 0)) << what;
            }
        }
    }
}

// The forms a secret could take in a debug line: its bytes, and their hex
// written together or byte by byte.
std::vector<std::string> shown_forms(const std::string& masked_hex) {
    std::string bytes;
    std::string hex;
    std::string spaced;
    for (size_t k = 0; k + 1 < masked_hex.size(); k += 2) {
        const auto b = static_cast<uint8_t>(
            std::stoi(masked_hex.substr(k, 2), nullptr, 16) ^ 0x5A);
        bytes.push_back(static_cast<char>(b));
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
        spaced += (k == 0 ? "" : " ") + std::string(two);
    }
    return {bytes, hex, spaced};
}

// NETMGT_DEBUG=2 describes what sendtrap sent, in clear and in hex, and
// shows no community, passphrase or key in any form.
TEST_F(Secrets, DebugLinesShowWhatLeftAndNoSecret) {
    const Args secrets = masked();
    ASSERT_FALSE(secrets.empty());
    for (const std::string destination : {"v3", "v2c"}) {
        const ProcessResult r =
            run_process(SENDTRAP_PATH,
                        {"sendtrap", destination, "10.0.0.7", "100",
                         "debug-group", "high", "note", "-S", "debug-note"},
                        {"NETMGT_CONFIG=" + config_, "NETMGT_DEBUG=2"});
        ASSERT_EQ(r.status, 0) << destination << ": " << r.err;
        EXPECT_NE(r.err.find(" sent to " + sink_.address()), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("STRING \"debug-group\""), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("STRING \"debug-note\""), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(destination == "v3" ? "plaintext scopedPDU bytes"
                                                 : "community as **"),
                  std::string::npos)
            << r.err;
        for (const std::string& line : secrets) {
            const std::string name = line.substr(0, line.find('='));
            for (const std::string& form :
                 shown_forms(line.substr(line.find('=') + 1))) {
                EXPECT_EQ(r.err.find(form), std::string::npos)
                    << destination << ": " << name << " shown in " << r.err;
            }
        }
    }
}

}  // namespace
