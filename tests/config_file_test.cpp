// The configuration file as the library reads it: every problem gives one
// line naming the file and the line and never a secret; what good files
// hold; where the file is looked for; which permissions are refused.
#include "config/config_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/process.h"

namespace {

using netmgt::Config;
using netmgt::Problem;

const std::string kSecret = "s3cret";

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        config_ = std::make_unique<Config>();
    }
    void TearDown() override { remove_tree(dir_); }

    std::string write(const std::string& name, const std::string& text,
                      mode_t mode = 0600) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        chmod(path.c_str(), mode);
        return path;
    }

    // Reads the file for destination name; "" on success, else the reason.
    std::string read(const std::string& path, const char* name = "noc") {
        config_ = std::make_unique<Config>();
        const Problem p =
            netmgt::read_config_file(path.c_str(), name, config_.get());
        if (p.ok()) {
            return "";
        }
        EXPECT_EQ(p.code, NETMGT_ERR_CONFIG);
        return p.reason;
    }

    std::string dir_;
    std::unique_ptr<Config> config_;
};

std::string text_of(const uint8_t* bytes, size_t n) {
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

std::string dotted(const netmgt::ObjectId& oid) {
    std::string out;
    for (size_t i = 0; i < oid.count; i++) {
        out += (i == 0 ? "" : ".") + std::to_string(oid.arcs[i]);
    }
    return out;
}

// A block that is good up to the line a case adds; the community is there
// so that every message can be checked for it.
const std::string kBlock =
    "destination noc\n"
    "    address 127.0.0.1:1162\n"
    "    community s3cret-community\n";
// Its SNMPv3 counterpart, with passphrases.
const std::string kV3Block =
    "destination noc\n"
    "    address 127.0.0.1:1162\n"
    "    version 3\n"
    "    user operator\n";

TEST_F(ConfigFile, EachProblemIsOneLineWithFileAndLineAndNoSecret) {
    struct Case {
        std::string text;
        int line;  // 0: the file as a whole
        std::string what;
    };
    const std::string x = "destination x\n    address 127.0.0.1\n";
    const Case cases[] = {
        {kBlock + "    colour blue\n", 4, "unknown keyword \"colour\""},
        {kBlock + "    Notify trap\n", 4, "unknown keyword \"Notify\""},
        {kBlock + "    address\n", 4, "address has no value"},
        {kBlock + "    notify maybe\n", 4,
         "notify must be trap or inform, not \"maybe\""},
        {kBlock + "    notify   # nothing\n", 4, "notify has no value"},
        {kBlock + "    notify trap\n    notify inform\n", 5,
         "notify given twice in one destination"},
        {kBlock + "    version 2\n", 4,
         "version must be 1, 2c or 3, not \"2\""},
        {kBlock + "    timeout 0\n", 4,
         "timeout must be seconds above 0 and at most 3600, such as 1.5, not "
         "\"0\""},
        {kBlock + "    timeout 1.2345\n", 4,
         "timeout must be seconds above 0 and at most 3600, such as 1.5, not "
         "\"1.2345\""},
        {kBlock + "    timeout 3600.001\n", 4,
         "timeout must be seconds above 0 and at most 3600, such as 1.5, not "
         "\"3600.001\""},
        {kBlock + "    timeout 1s\n", 4,
         "timeout must be seconds above 0 and at most 3600, such as 1.5, not "
         "\"1s\""},
        {kBlock + "    retries 101\n", 4,
         "retries must be a whole number from 0 to 100, not \"101\""},
        {kBlock + "    retries -1\n", 4,
         "retries must be a whole number from 0 to 100, not \"-1\""},
        {kBlock + "    acknowledge both\n", 4,
         "acknowledge must be all or any, not \"both\""},
        {kBlock + "    enterprise 1.3.6.1.2.1.99\n", 4,
         "enterprise must be an object identifier under 1.3.6.1.4.1 of at "
         "most 32 arcs, not \"1.3.6.1.2.1.99\""},
        {"enterprise 1.3.6.1.4.1\n" + kBlock, 1,
         "enterprise must be an object identifier under 1.3.6.1.4.1 of at "
         "most 32 arcs, not \"1.3.6.1.4.1\""},
        {"enterprise 1.3.6.1.4.1.9\nenterprise 1.3.6.1.4.1.9\n", 2,
         "enterprise given twice"},
        {"destination noc\n    community\n", 2, "community has no value"},
        {"destination noc\n    community \"s3cret\n", 2,
         "community has a badly quoted value"},
        {"destination noc\n    community \"s3cret\\n\"\n", 2,
         "community has a badly quoted value"},
        {"destination noc\n    community \"s3cret\" s3cret\n", 2,
         "community has a badly quoted value"},
        {"destination noc\n    community " + std::string(256, 's') + "\n", 2,
         "community is longer than 255 bytes"},
        {"destination noc\n    community s3cret\n" + x, 1,
         "destination \"noc\" has no address"},
        {kBlock + x + "destination noc\n", 6,
         "destination \"noc\" given twice"},
        {"destination\n", 1, "destination has no value"},
        {kBlock + "    notify inform\n    version 1\n", 1,
         "notify inform needs version 2c or 3: SNMPv1 has no inform"},
        {"destination *\n    address 127.0.0.1\n", 2,
         "the * destination takes no address: it holds settings for every "
         "other destination text"},
        {"destination *\n    notify inform\ndestination *\n", 3,
         "destination \"*\" given twice"},
        {"notify inform\n" + kBlock, 1,
         "\"notify\" outside a destination block: only enterprise may stand "
         "before the first destination"},
        {"community s3cret\n" + kBlock, 1,
         "\"community\" outside a destination block: only enterprise may "
         "stand before the first destination"},
        {kBlock + "    user operator\n", 1,
         "user, auth, priv, context and engine-id need version 3"},
        {kBlock + "    engine-id 0x8000000001\n", 1,
         "user, auth, priv, context and engine-id need version 3"},
        {kV3Block + "    auth MD5 s3cret-passphrase\n", 5,
         "auth MD5 is not offered (MD5 is broken): use SHA-256 or SHA-512"},
        {kV3Block + "    auth SHA-256 s3cret-passphrase\n"
                    "    priv DES s3cret-passphrase\n",
         6, "priv DES is not offered (DES is broken): use AES or AES-256"},
        {kV3Block + "    auth SHA-256 s3cret\n", 5,
         "auth passphrase is shorter than 8 characters"},
        {kV3Block + "    auth SHA-256 s3cret-passphrase\n"
                    "    priv AES s3cret\n",
         6, "priv passphrase is shorter than 8 characters"},
        {kV3Block + "    auth SHA-256\n", 5,
         "auth needs a protocol and a passphrase or key:0x..."},
        {kV3Block + "    auth SHA-256 key:0xs3cret\n", 5,
         "auth key is not written as key:0x and hex digits"},
        {kV3Block + "    auth SHA-256 key:0x0102\n", 1,
         "auth key must be 32 bytes (the length of the authentication hash)"},
        // A passphrase written where the protocol goes is not shown.
        {kV3Block + "    auth s3cret-passphrase\n", 5,
         "auth protocol must be SHA, SHA-224, SHA-256, SHA-384 or SHA-512"},
        {kV3Block + "    auth SHA-256 s3cret-passphrase\n"
                    "    priv s3cret-passphrase\n",
         6,
         "priv protocol must be AES, AES-192, AES-256, AES-192-C or "
         "AES-256-C"},
        {kV3Block + "    priv AES s3cret-passphrase\n", 1, "priv needs auth"},
        {"destination noc\n    address 127.0.0.1\n    version 3\n", 1,
         "version 3 needs a user"},
        {kV3Block + "    community s3cret\n", 1,
         "version 3 takes no community: it uses user, auth and priv"},
        {kV3Block + "    engine-id 0x01020304\n", 5,
         "engine-id must be 5 to 32 bytes in hex, such as 0x80001f8804..., "
         "not \"0x01020304\""},
        {kBlock + "    notify tr" + std::string(1, '\0') + "ap\n", 4,
         "holds a NUL byte"},
        {kBlock + "    notify " + std::string(5000, 'x') + "\n", 4,
         "line longer than 4095 bytes"},
        {kBlock + "    notify \x1b[2J\n", 4,
         "notify must be trap or inform, not \"\\x1b[2J\""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = write("bad-" + std::to_string(++n), c.text);
        const std::string where =
            c.line == 0 ? path + ": "
                        : path + ":" + std::to_string(c.line) + ": ";
        const std::string reason = read(path);
        EXPECT_EQ(reason, where + c.what) << "file:\n" << c.text;
        EXPECT_EQ(reason.find(kSecret), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    }
}

TEST_F(ConfigFile, AFailureLeavesNoSecretBehind) {
    const std::string path =
        write("late-error", kBlock + "destination other\n    retries x\n");
    EXPECT_NE(read(path), "");
    const auto& s = config_->named.settings;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.community),
                          sizeof s.community),
              std::string(sizeof s.community, '\0'));
}

TEST_F(ConfigFile, CommentsQuotingAndEverySetting) {
    const std::string path =
        write("good",
              "# a comment at the start of a line\n"
              "enterprise 1.3.6.1.4.1.99999   # for every destination\n"
              "\n"
              "destination noc   # the name ends before the comment\n"
              "\taddress   127.0.0.1:10162 # a comment\n"
              "    address [::1]:10163\r\n"
              "    address snmp://uri@127.0.0.1\n"
              "    community ab#cd     # '#' inside a word is kept\n"
              "  # an indented comment\n"
              "    notify inform\n"
              "    version 2c\n"
              "    timeout 1.5\n"
              "    retries 0\n"
              "    acknowledge any\n"
              "    enterprise 1.3.6.1.4.1.4242.7\n"
              "\n"
              "destination *\n"
              "    community \"say \\\"hi\\\" \\\\ # kept\"   # but not this\n"
              "    timeout 0.25\n"
              "    retries 100\n"
              "destination spare\n"
              "    address 127.0.0.1");
    ASSERT_EQ(read(path), "");
    const Config& c = *config_;
    EXPECT_TRUE(c.present);
    EXPECT_EQ(std::string(c.path), path);
    EXPECT_TRUE(c.has_enterprise);
    EXPECT_EQ(dotted(c.enterprise), "1.3.6.1.4.1.99999");
    ASSERT_TRUE(c.found);
    ASSERT_EQ(c.named.address_count, 3u);
    EXPECT_EQ(std::string(c.named.addresses[0]), "127.0.0.1:10162");
    EXPECT_EQ(std::string(c.named.addresses[1]), "[::1]:10163");
    EXPECT_EQ(std::string(c.named.addresses[2]), "snmp://uri@127.0.0.1");
    const netmgt::DestinationSettings& s = c.named.settings;
    EXPECT_TRUE(s.has_community);
    EXPECT_EQ(text_of(s.community, s.community_len), "ab#cd");
    EXPECT_EQ(s.notify, netmgt::Notify::inform);
    EXPECT_EQ(s.version, netmgt::SnmpVersion::v2c);
    EXPECT_EQ(s.timeout_ms, 1500);
    EXPECT_EQ(s.retries, 0);
    EXPECT_TRUE(s.acknowledge_any);
    EXPECT_TRUE(s.has_enterprise);
    EXPECT_EQ(dotted(s.enterprise), "1.3.6.1.4.1.4242.7");
    ASSERT_TRUE(c.has_star);
    EXPECT_EQ(c.star.address_count, 0u);
    const netmgt::DestinationSettings& star = c.star.settings;
    EXPECT_EQ(text_of(star.community, star.community_len),
              "say \"hi\" \\ # kept");
    EXPECT_EQ(star.notify, netmgt::Notify::trap);
    EXPECT_EQ(star.timeout_ms, 250);
    EXPECT_EQ(star.retries, 100);
}

TEST_F(ConfigFile, DefaultsAndExactNames) {
    const std::string path = write("defaults",
                                   "destination noc\n"
                                   "    address 127.0.0.1\n"
                                   "destination v1\n"
                                   "    address 127.0.0.1\n"
                                   "    version 1\n");
    ASSERT_EQ(read(path), "");
    ASSERT_TRUE(config_->found);
    const netmgt::DestinationSettings& s = config_->named.settings;
    EXPECT_FALSE(s.has_community);
    EXPECT_EQ(s.notify, netmgt::Notify::trap);
    EXPECT_EQ(s.version, netmgt::SnmpVersion::v2c);
    EXPECT_EQ(s.timeout_ms, 1000);
    EXPECT_EQ(s.retries, 5);
    EXPECT_FALSE(s.acknowledge_any);
    EXPECT_FALSE(s.has_enterprise);
    EXPECT_FALSE(config_->has_enterprise);
    EXPECT_FALSE(config_->has_star);

    ASSERT_EQ(read(path, "v1"), "");
    ASSERT_TRUE(config_->found);
    EXPECT_EQ(config_->named.settings.version, netmgt::SnmpVersion::v1);

    for (const char* other : {"NOC", "noc ", "no", "127.0.0.1", "*"}) {
        ASSERT_EQ(read(path, other), "");
        EXPECT_FALSE(config_->found) << other;
    }
    const std::string empty = write("empty", "");
    ASSERT_EQ(read(empty), "");
    EXPECT_TRUE(config_->present);
    EXPECT_FALSE(config_->found);
    EXPECT_FALSE(config_->has_star);
}

TEST_F(ConfigFile, PermissionsOfFilesWithAndWithoutSecrets) {
    const std::string secret = kBlock;
    const std::string plain = "destination noc\n    address 127.0.0.1\n";
    struct Case {
        std::string text;
        mode_t mode;
        std::string what;  // "" when accepted
    };
    const Case cases[] = {
        {secret, 0600, ""},
        {secret, 0400, ""},
        {secret, 0640, ""},
        {plain, 0644, ""},
        {plain, 0444, ""},
        {secret, 0644,
         "holds a community, passphrase or key and may be read by any user "
         "(mode 0644): chmod o-r"},
        {secret, 0604,
         "holds a community, passphrase or key and may be read by any user "
         "(mode 0604): chmod o-r"},
        {kV3Block + "    auth SHA-256 s3cret-passphrase\n", 0644,
         "holds a community, passphrase or key and may be read by any user "
         "(mode 0644): chmod o-r"},
        {plain, 0620,
         "may be written by others than its owner (mode 0620): chmod go-w"},
        {plain, 0602,
         "may be written by others than its owner (mode 0602): chmod go-w"},
        {secret, 0666,
         "may be written by others than its owner (mode 0666): chmod go-w"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path =
            write("mode-" + std::to_string(++n), c.text, c.mode);
        EXPECT_EQ(read(path), c.what.empty() ? "" : path + ": " + c.what)
            << std::oct << c.mode;
    }
    EXPECT_EQ(read(dir_), dir_ + ": is not a regular file");
    const std::string missing = dir_ + "/missing";
    EXPECT_EQ(read(missing),
              missing + ": cannot be read: No such file or directory");
}

// Runs body in a child process (which may change its user or its mounts)
// and returns what it returned; every wait is bounded.
std::string in_child(const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return "pipe failed";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        const std::string out = body();
        const ssize_t written = ::write(pipe_fds[1], out.data(), out.size());
        _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    close(pipe_fds[1]);
    std::string out;
    pollfd p{pipe_fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) == 1) {
        char buf[4096];
        const ssize_t got = ::read(pipe_fds[0], buf, sizeof buf);
        if (got <= 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(got));
    }
    close(pipe_fds[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return out;
}

constexpr uid_t kNobody = 65534;

TEST_F(ConfigFile, OnlyTheOwnerOrRootMayOwnTheFile) {
    const std::string plain = "destination noc\n    address 127.0.0.1\n";
    const std::string by_nobody = write("nobody", plain, 0644);
    const std::string by_root = write("root", plain, 0644);
    const std::string by_other = write("other", plain, 0644);
    ASSERT_EQ(chown(by_nobody.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(by_other.c_str(), 4242, 4242), 0);
    // We are root: a file of ours (root's) is accepted, another user's not.
    ASSERT_EQ(geteuid(), 0u) << "the test runs as root";
    EXPECT_EQ(read(by_root), "");
    EXPECT_EQ(read(by_nobody),
              by_nobody +
                  ": is owned by another user (uid 65534): it must belong to "
                  "you or to root");
    // As nobody: its own file and root's are accepted, a third user's not.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const std::string seen = in_child([&] {
        if (setresgid(kNobody, kNobody, kNobody) != 0 ||
            setresuid(kNobody, kNobody, kNobody) != 0) {
            return std::string("cannot become nobody");
        }
        std::string out;
        for (const std::string& path : {by_nobody, by_root, by_other}) {
            const Problem p =
                netmgt::read_config_file(path.c_str(), "noc", config_.get());
            out += (p.ok() ? std::string("accepted") : p.reason) + "\n";
        }
        return out;
    });
    EXPECT_EQ(seen, "accepted\naccepted\n" + by_other +
                        ": is owned by another user (uid 4242): it must "
                        "belong to you or to root\n");
}

// Sets or clears an environment variable for one test.
class Environment {
public:
    Environment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~Environment() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Which file load_config read: its path, "none", or the problem.
std::string loaded(Config* config) {
    const Problem p = netmgt::load_config("noc", config);
    if (!p.ok()) {
        return p.reason;
    }
    if (!config->present) {
        return "none";
    }
    return std::string(config->path) + (config->found ? " found" : "");
}

TEST_F(ConfigFile, SearchOrderBelowEtc) {
    const std::string good = "destination noc\n    address 127.0.0.1\n";
    const std::string chosen = write("chosen.conf", good);
    const std::string home = dir_ + "/home";
    std::filesystem::create_directories(home + "/.config/netmgt");
    const std::string user_file = home + "/.config/netmgt/netmgt.conf";
    std::ofstream(user_file) << good;
    chmod(user_file.c_str(), 0600);
    Environment set_home("HOME", home.c_str());
    {
        Environment config("NETMGT_CONFIG", chosen.c_str());
        EXPECT_EQ(loaded(config_.get()), chosen + " found");
    }
    {
        Environment config("NETMGT_CONFIG", "");
        EXPECT_EQ(loaded(config_.get()), "none");
    }
    {
        const std::string missing = dir_ + "/missing.conf";
        Environment config("NETMGT_CONFIG", missing.c_str());
        EXPECT_EQ(loaded(config_.get()),
                  missing + ": cannot be read: No such file or directory");
    }
    Environment no_config("NETMGT_CONFIG", nullptr);
    EXPECT_EQ(loaded(config_.get()), user_file + " found");
    // The user's file is taken whatever it holds: a bad one fails.
    std::ofstream(user_file) << "colour blue\n";
    EXPECT_EQ(loaded(config_.get()),
              user_file +
                  ":1: \"colour\" outside a destination block: only "
                  "enterprise may stand before the first destination");
}

// /etc/netmgt/netmgt.conf, seen in a mount namespace of a child process
// where a directory of the test's is bound over /etc: the real /etc is not
// touched.
TEST_F(ConfigFile, SearchOrderEtcInAPrivateMountNamespace) {
    const std::string etc = dir_ + "/etc";
    std::filesystem::create_directories(etc);
    const std::string home = dir_ + "/home";
    std::filesystem::create_directories(home + "/.config/netmgt");
    auto look = [&](bool with_home_file) {
        return in_child([&] {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) !=
                    0 ||
                mount(etc.c_str(), "/etc", nullptr, MS_BIND, nullptr) != 0) {
                return std::string("no private mount namespace: ") +
                       std::strerror(errno);
            }
            unsetenv("NETMGT_CONFIG");
            setenv("HOME", home.c_str(), 1);
            const std::string user_file = home + "/.config/netmgt/netmgt.conf";
            if (with_home_file) {
                std::ofstream(user_file)
                    << "destination noc\n    address 127.0.0.1\n";
                chmod(user_file.c_str(), 0600);
            } else {
                std::filesystem::remove(user_file);
            }
            return loaded(config_.get());
        });
    };
    EXPECT_EQ(look(false), "none");
    std::filesystem::create_directories(etc + "/netmgt");
    std::ofstream(etc + "/netmgt/netmgt.conf")
        << "destination noc\n    address 127.0.0.1\n    community site\n";
    chmod((etc + "/netmgt/netmgt.conf").c_str(), 0640);
    EXPECT_EQ(look(false), "/etc/netmgt/netmgt.conf found");
    EXPECT_EQ(look(true), home + "/.config/netmgt/netmgt.conf found");
    EXPECT_FALSE(std::filesystem::exists("/etc/netmgt/netmgt.conf") &&
                 read_file("/etc/netmgt/netmgt.conf").find("community site") !=
                     std::string::npos)
        << "the real /etc was changed";
}

}  // namespace
