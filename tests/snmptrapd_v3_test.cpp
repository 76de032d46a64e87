// SNMPv3 against net-snmp's snmptrapd on loopback ports: traps and informs
// at every security level over the authentication and privacy protocols
// offered, each logged with every binding; refusals of wrong credentials;
// and many runs of one engine, some at once, none dropped as out of the
// receiver's time window.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "netmgt.h"
#include "support/process.h"
#include "support/sendtrap_run.h"
#include "support/snmptrapd.h"
#include "support/snmptrapd_fixture.h"

namespace {

using Args = std::vector<std::string>;

// The sender's file and the receiver's createUser lines are both built from these two values, so a
// change here keeps the two sides in step.
const std::string kAuthPass = "auth-passphrase-1";
const std::string kPrivPass = "priv-passphrase-2";

// One row describes both ends of a test: destination() turns it into the sender's configuration
// block and user_entry() into the receiver's user. The user's name serves as the destination's
// name as well. A row with priv needs auth too, since SNMPv3 has no level with privacy alone.
struct Case {
    const char* user;  // one user a case: snmptrapd keys each to a protocol
    const char* notify;
    const char* auth;  // null: noAuthNoPriv
    const char* priv;  // null: no privacy
};

// Each combination of protocols stands here twice, once as a trap and once as an inform, because
// the two take their keys from different engines. User names must stay unique: they name the
// destinations, the receiver's users and the groups looked up in the log.
const Case kCases[] = {
    {"t-none", "trap", nullptr, nullptr},
    {"i-none", "inform", nullptr, nullptr},
    {"t-sha", "trap", "SHA", nullptr},
    {"i-sha", "inform", "SHA", nullptr},
    {"t-sha256", "trap", "SHA-256", nullptr},
    {"i-sha256", "inform", "SHA-256", nullptr},
    {"t-sha512", "trap", "SHA-512", nullptr},
    {"i-sha512", "inform", "SHA-512", nullptr},
    {"t-sha-aes", "trap", "SHA", "AES"},
    {"i-sha-aes", "inform", "SHA", "AES"},
    {"t-sha-aes256", "trap", "SHA", "AES-256"},
    {"i-sha-aes256", "inform", "SHA", "AES-256"},
    {"t-sha256-aes", "trap", "SHA-256", "AES"},
    {"i-sha256-aes", "inform", "SHA-256", "AES"},
    {"t-sha256-aes256", "trap", "SHA-256", "AES-256"},
    {"i-sha256-aes256", "inform", "SHA-256", "AES-256"},
    {"t-sha512-aes", "trap", "SHA-512", "AES"},
    {"i-sha512-aes", "inform", "SHA-512", "AES"},
    {"t-sha512-aes256", "trap", "SHA-512", "AES-256"},
    {"i-sha512-aes256", "inform", "SHA-512", "AES-256"},
    {"t-sha224-aes192", "trap", "SHA-224", "AES-192"},
    {"i-sha224-aes192", "inform", "SHA-224", "AES-192"},
    {"t-sha384-aes192c", "trap", "SHA-384", "AES-192-C"},
    {"i-sha384-aes192c", "inform", "SHA-384", "AES-192-C"},
    {"t-sha-aes256c", "trap", "SHA", "AES-256-C"},
    {"i-sha-aes256c", "inform", "SHA", "AES-256-C"},
    {"t-sha224-aes256c", "trap", "SHA-224", "AES-256-C"},
    {"i-sha224-aes256c", "inform", "SHA-224", "AES-256-C"},
};

// A test writes the sender's file first and starts the daemon second, because a trap user's entry
// needs the engine ID that is read with that file. Tests with informs alone pass an empty engine,
// which user_entry() then leaves out.
class SnmptrapdV3 : public SnmptrapdTest {
protected:
    std::string config(const std::string& text) {
        return write_netmgt_config(dir_, text);
    }

    // This host's engine ID, as the program installed beside sendtrap
    // prints it.
    std::string engine_id(const std::string& config_path) {
        return netmgt_engine_id(ENGINE_ID_PATH, config_path);
    }

    ProcessResult sendtrap(const std::string& config_path, const Args& args) {
        return run_sendtrap(SENDTRAP_PATH, config_path, args);
    }

    // The user and the authentication passphrase are parameters so that a test can make the sender
    // differ from what user_entry() tells the receiver. With timeout 0.5 and retries 2 a silent
    // receiver costs three copies, about 1.5 s.
    std::string destination(const Case& c, const std::string& user,
                            const std::string& auth_pass) {
        std::string block = std::string("destination ") + c.user +
                            "\n    address 127.0.0.1:" + port_ +
                            "\n    version 3\n    notify " + c.notify +
                            "\n    timeout 0.5\n    retries 2\n    user " +
                            user + "\n";
        if (c.auth != nullptr) {
            block += std::string("    auth ") + c.auth + " " + auth_pass + "\n";
        }
        if (c.priv != nullptr) {
            block += std::string("    priv ") + c.priv + " " + kPrivPass + "\n";
        }
        return block;
    }
};

// The receiver's side of each case: traps name this sender's engine, informs
// the receiver's own.
std::string user_entry(const Case& c, const std::string& engine) {
    std::string line = "createUser ";
    // SNMPv3 derives a user's key from the passphrase and the authoritative engine's ID, which is
    // the sender's for a trap and the receiver's for an inform. Without -e snmptrapd would derive
    // the key for its own engine, and the trap's authentication would not match.
    if (std::string(c.notify) == "trap") {
        line += "-e " + engine + " ";
    }
    line += c.user;
    if (c.auth != nullptr) {
        line += std::string(" ") + c.auth + " " + kAuthPass;
    }
    if (c.priv != nullptr) {
        line += std::string(" ") + c.priv + " " + kPrivPass;
    }
    // The level in authUser is the least that snmptrapd accepts for logging, so a message sent
    // with less protection than its row asks for would not be logged. priv is tested first because
    // a row with priv has auth as well.
    const char* level = c.priv != nullptr   ? "priv"
                        : c.auth != nullptr ? "auth"
                                            : "noauth";
    return line + "\nauthUser log " + c.user + " " + level + "\n";
}

TEST_F(SnmptrapdV3, EveryLevelAndProtocolIsLoggedWithEveryBinding) {
    std::string file_text;
    for (const Case& c : kCases) {
        file_text += destination(c, c.user, kAuthPass);
    }
    const std::string file = config(file_text);
    const std::string engine = engine_id(file);
    // Two characters of prefix and 21 bytes at two hex digits each make 44. The test stops here on
    // anything else, before the text is put into the entries of 14 trap users.
    ASSERT_EQ(engine.size(), 2u + 2 * 21) << engine;
    std::string receiver;
    for (const Case& c : kCases) {
        receiver += user_entry(c, engine);
    }
    SnmptrapdProcess daemon;
    // One daemon serves all rows, so it must know every user before it starts.
    ASSERT_TRUE(
        daemon.start(receiver, {"-On", "-m", ""}, {"udp:127.0.0.1:" + port_}))
        << daemon.log();
    for (const Case& c : kCases) {
        const std::string group = std::string("group-") + c.user;
        Args args = {c.user, "10.0.0.7", "100", group, "medium"};
        const Args triples = every_type_triples();
        args.insert(args.end(), triples.begin(), triples.end());
        const ProcessResult r = sendtrap(file, args);
        EXPECT_EQ(r.err, "") << c.user;
        EXPECT_EQ(r.status, 0) << c.user;
        // The closing quote belongs to the marker: without it "group-t-sha" would also be found in
        // the line of "group-t-sha256".
        const std::string marker = "STRING: \"" + group + "\"";
        // Nothing acknowledges a trap, so sendtrap may end before snmptrapd has written its line;
        // the log is polled for up to 5 s.
        ASSERT_TRUE(daemon.wait_for(marker, 5000)) << c.user << "\n"
                                                   << daemon.log();
        std::string line;
        // If several lines hold the marker, the last one is checked.
        for (const std::string& l : split_lines(daemon.log())) {
            if (l.find(marker) != std::string::npos) {
                line = l;
            }
        }
        EXPECT_EQ(missing_in_order(line, every_type_logged(group)), "")
            << c.user << "\nin: " << line;
    }
}

// A Report ends the inform at once, with its cause in words.
TEST_F(SnmptrapdV3, InformRefusalsEndAtOnceWithTheirCause) {
    const Case known = {"i-known", "inform", "SHA-256", "AES"};
    const Case stranger = {"i-stranger", "inform", "SHA-256", "AES"};
    // The first destination gives a passphrase other than the one in the receiver's entry; the
    // second is right in itself, but its user has no entry at all.
    const std::string file =
        config(destination(known, "i-known", "wrong-passphrase") +
               destination(stranger, "i-stranger", kAuthPass));
    SnmptrapdProcess daemon;
    ASSERT_TRUE(daemon.start(user_entry(known, ""), {"-On", "-m", ""},
                             {"udp:127.0.0.1:" + port_}))
        << daemon.log();
    struct Refusal {
        const char* name;
        std::string message;
    };
    const Refusal refusals[] = {
        {"i-known",
         "sendtrap: can't send trap : 14 wrong authentication passphrase, key "
         "or "
         "authentication protocol for user i-known at 127.0.0.1:" +
             port_ + "\n"},
        {"i-stranger", "sendtrap: can't send trap : 14 receiver 127.0.0.1:" +
                           port_ + " does not know user i-stranger\n"},
    };
    for (const Refusal& refusal : refusals) {
        const ProcessResult r =
            sendtrap(file, {refusal.name, "10.0.0.7", "1", "g", "low"});
        EXPECT_EQ(r.err, refusal.message);
        EXPECT_EQ(r.status, 1);
        // Three unanswered copies would take 1.5 s, so less than 1000 ms shows that the Report
        // ended the run and not the timeout.
        EXPECT_LT(r.took_ms, 1000) << refusal.name;
    }
}

// snmptrapd keeps the latest boots and time it saw from an engine and drops
// a message whose time went back: none of twenty runs, ten of them at
// once, may be dropped.
TEST_F(SnmptrapdV3, ManyRunsOfOneEngineAreAllLogged) {
    const Case c = {"t-many", "trap", "SHA-256", "AES"};
    const std::string file = config(destination(c, c.user, kAuthPass));
    SnmptrapdProcess daemon;
    ASSERT_TRUE(daemon.start(user_entry(c, engine_id(file)), {"-On", "-m", ""},
                             {"udp:127.0.0.1:" + port_}))
        << daemon.log();
    // Every run is a new process, so the engine's boots and time have to move forward from one
    // process to the next, not just within one.
    for (int i = 0; i < 10; i++) {
        const ProcessResult r = sendtrap(
            file, {c.user, "o", "1", "one-by-one-" + std::to_string(i), "low"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // All ten are started before the first is waited for, so that they overlap.
    std::vector<Child> at_once;
    for (int i = 0; i < 10; i++) {
        at_once.push_back(start_process(SENDTRAP_PATH,
                                        {"sendtrap", c.user, "o", "1",
                                         "at-once-" + std::to_string(i), "low"},
                                        {"NETMGT_CONFIG=" + file}));
    }
    // The ten share this deadline, so the whole wait is bounded by about 20 s and not by 20 s for
    // each child.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (Child& child : at_once) {
        int status = 0;
        pid_t ended = 0;
        // waitpid gives 0 while the child runs, its pid once it has ended and -1 on failure. It is
        // called before the clock is read, so a child whose turn comes after the deadline is still
        // collected if it has ended.
        while ((ended = waitpid(child.pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            usleep(10000);
        }
        EXPECT_EQ(ended, child.pid) << "a run did not end within 20 s";
        if (ended == child.pid) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            // The child has been reaped and the system may give its pid to another process, so the
            // Child must not keep it.
            child.pid = -1;
        } else {
            stop_process(&child);
        }
    }
    // A dropped trap causes no error at the sender; the log alone can show that all twenty
    // arrived.
    for (const std::string prefix : {"one-by-one-", "at-once-"}) {
        for (int i = 0; i < 10; i++) {
            const std::string group = prefix + std::to_string(i);
            EXPECT_TRUE(daemon.wait_for("STRING: \"" + group + "\"", 5000))
                << group << " was not logged:\n"
                << daemon.log();
        }
    }
}

// A program with no configuration file at all gives every setting itself
// and sends an SNMPv3 authPriv inform, which snmptrapd acknowledges.
TEST_F(SnmptrapdV3, AProgramWithNoFileInformsWithItsOwnSettings) {
    const Case c = {"i-program", "inform", "SHA-256", "AES"};
    SnmptrapdProcess daemon;
    ASSERT_TRUE(daemon.start(user_entry(c, ""), {"-On", "-m", ""},
                             {"udp:127.0.0.1:" + port_}))
        << daemon.log();
    // What the usual search would find is no configuration at all.
    setenv("NETMGT_CONFIG", config("this is no configuration\n").c_str(), 1);
    // The values array below holds pointers into these strings, so they need names and must live
    // until the session is opened.
    const std::string auth = std::string(c.auth) + " " + kAuthPass;
    const std::string priv = std::string(c.priv) + " " + kPrivPass;
    // Keywords and values are matched by index and both end with a null: index 2 pairs "notify"
    // with "inform". An entry added to one array needs its partner at the same place in the other.
    const char* const keywords[] = {"config",  "version", "notify",
                                    "user",    "auth",    "priv",
                                    "timeout", "retries", nullptr};
    const char* const values[] = {"",     "3",          "inform",
                                  c.user, auth.c_str(), priv.c_str(),
                                  "0.5",  "2",          nullptr};
    // The temporary address string lives until this whole call has returned, so its c_str() is
    // valid throughout it.
    netmgt_session* s = netmgt_session_open_with(
        ("127.0.0.1:" + port_).c_str(), keywords, values, timeval{5, 0});
    ASSERT_NE(s, nullptr);
    // A session that is not null can still carry an error from opening, so the code is checked as
    // well as the pointer.
    EXPECT_EQ(netmgt_session_error(s)->code, NETMGT_OK)
        << netmgt_session_strerror(s);
    NetmgtNotification n = NETMGT_NOTIFICATION_INIT;
    n.origin = "10.0.0.7";
    n.agent = 100;
    n.group = "from-the-program";
    n.priority = 2;
    // Success is the receiver's acknowledgement.
    EXPECT_EQ(netmgt_session_send(s, &n, timeval{5, 0}), 1)
        << netmgt_session_strerror(s);
    netmgt_session_close(s);
    // The variable belongs to this process and would otherwise reach the tests that run after this
    // one.
    unsetenv("NETMGT_CONFIG");
    EXPECT_TRUE(daemon.wait_for("STRING: \"from-the-program\"", 5000))
        << daemon.log();
}

}  // namespace
