// The configuration file as the library reads it: every problem gives one
// line naming the file and the line and never a secret; what good files
// hold; where the file is looked for; which permissions are refused.
#include "config/config_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/file_acl.h"
#include "netmgt.h"
#include "support/process.h"

namespace {

using netmgt::Config;
using netmgt::Problem;

// expect_problems looks for this text in each message. A secret in a test file has to contain it,
// or a message that leaked that secret would go unnoticed; file name prefixes must not contain it,
// as the path is part of the message.
const std::string kSecret = "s3cret";

// A file with a problem: the line the message names (0: the file as a
// whole) and what it says after the file and the line.
struct ProblemCase {
    std::string text;
    int line;
    // The text after "path: " or "path:line: "; expect_problems puts that part in front.
    std::string what;
};

// Each test gets its own temporary directory, removed afterwards, and a Config that holds the
// result of the latest read.
class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        config_ = std::make_unique<Config>();
    }
    void TearDown() override { remove_tree(dir_); }

    // The default mode is 0600 because most of these files hold a community, and one that any user
    // may read is refused before its text is judged.
    std::string write(const std::string& name, const std::string& text,
                      mode_t mode = 0600) {
        const std::string path = dir_ + "/" + name;
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the file is read.
        std::ofstream(path, std::ios::binary) << text;
        // The mode is set after writing, so the umask has no say in it and a mode without write
        // permission, such as 0444, doesn't get in the way.
        chmod(path.c_str(), mode);
        return path;
    }

    // Reads the file for destination name; "" on success, else the reason.
    std::string read(const std::string& path, const char* name = "noc") {
        // A new Config for each read, so that a test can't pass on values left by an earlier one.
        // Reuse of one Config has its own test, ASecondReadKeepsNothingOfTheFirst.
        config_ = std::make_unique<Config>();
        const Problem p =
            netmgt::read_config_file(path.c_str(), name, config_.get());
        if (p.ok()) {
            return "";
        }
        // Every refusal in these tests must carry this one code. The check doesn't stop the test,
        // so the reason is still returned and compared.
        EXPECT_EQ(p.code, NETMGT_ERR_CONFIG);
        return p.reason;
    }

    // Each file is refused with exactly its message, on one line, and no
    // message holds the secret.
    void expect_problems(const std::vector<ProblemCase>& cases,
                         const std::string& prefix);

    std::string dir_;
    // Replaced by read, so a pointer or reference into it holds until the next read.
    std::unique_ptr<Config> config_;
};

// The length is passed because these values are stored as bytes with a count.
std::string text_of(const uint8_t* bytes, size_t n) {
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

// Puts a dot before each arc but the first; no arcs give "".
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

void ConfigFile::expect_problems(const std::vector<ProblemCase>& cases,
                                 const std::string& prefix) {
    int n = 0;
    for (const ProblemCase& c : cases) {
        // The counter gives each case a file of its own, and a failure names it: the fourth case
        // of "bad" is bad-4.
        const std::string path =
            write(prefix + "-" + std::to_string(++n), c.text);
        const std::string where =
            c.line == 0 ? path + ": "
                        : path + ":" + std::to_string(c.line) + ": ";
        const std::string reason = read(path);
        // The whole message is compared, so a wrong line number or extra text fails as well as
        // wrong wording.
        EXPECT_EQ(reason, where + c.what) << "file:\n" << c.text;
        EXPECT_EQ(reason.find(kSecret), std::string::npos) << reason;
        // A value from the file could bring its own line break into the message; callers get one
        // line whatever the file holds.
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    }
}

TEST_F(ConfigFile, EachProblemIsOneLineWithFileAndLineAndNoSecret) {
    // A second, valid block. Put after a faulty one, it shows that the fault is found although a
    // good block follows.
    const std::string x = "destination x\n    address 127.0.0.1\n";
    // Some rows mark a limit: 3600.001 is one thousandth over the longest timeout, 1.2345 has one
    // decimal too many, and 1.3.6.1.4.1 itself isn't under that prefix. Problems with a community,
    // passphrase or key are described without quoting the value, and so is an unknown auth or priv
    // protocol, since a passphrase may stand in its place. Bytes that could act on a terminal are
    // written out: ESC appears as \x1b.
    expect_problems(
        {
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
             "timeout must be seconds above 0 and at most 3600, such as 1.5, "
             "not \"0\""},
            {kBlock + "    timeout 1.2345\n", 4,
             "timeout must be seconds above 0 and at most 3600, such as 1.5, "
             "not \"1.2345\""},
            {kBlock + "    timeout 3600.001\n", 4,
             "timeout must be seconds above 0 and at most 3600, such as 1.5, "
             "not \"3600.001\""},
            {kBlock + "    timeout 1s\n", 4,
             "timeout must be seconds above 0 and at most 3600, such as 1.5, "
             "not \"1s\""},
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
            {"destination noc\n    community " + std::string(256, 's') + "\n",
             2, "community is longer than 255 bytes"},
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
             "\"notify\" outside a destination block: only enterprise, spool "
             "and spool-limit may stand before the first destination"},
            {"community s3cret\n" + kBlock, 1,
             "\"community\" outside a destination block: only enterprise, "
             "spool and spool-limit may stand before the first destination"},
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
             "auth key must be 32 bytes (the length of the authentication "
             "hash)"},
            // A passphrase written where the protocol goes is not shown.
            {kV3Block + "    auth s3cret-passphrase\n", 5,
             "auth protocol must be SHA, SHA-224, SHA-256, SHA-384 or SHA-512"},
            {kV3Block + "    auth SHA-256 s3cret-passphrase\n"
                        "    priv s3cret-passphrase\n",
             6,
             "priv protocol must be AES, AES-192, AES-256, AES-192-C or "
             "AES-256-C"},
            {kV3Block + "    priv AES s3cret-passphrase\n", 1,
             "priv needs auth"},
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
        },
        "bad");
}

// A value that runs on into another keyword, secret included, is quoted
// by its first word only.
TEST_F(ConfigFile, AValueIsQuotedByItsFirstWordOnly) {
    // As in the test above, a complete block without faults; here some cases also put it first, so
    // that its name is already taken.
    const std::string x = "destination x\n    address 127.0.0.1\n";
    expect_problems(
        {
            {kBlock + "    notify inform   community s3cretCOMM\n", 4,
             "notify must be trap or inform, not \"inform ...\""},
            {kBlock + "    notify inform\tcommunity s3cretCOMM\n", 4,
             "notify must be trap or inform, not \"inform ...\""},
            {kBlock + "    notify \"inform s3cret\"\n", 4,
             "notify must be trap or inform, not \"inform ...\""},
            {kBlock + "    timeout 2 auth SHA-256 s3cret-passphrase\n", 4,
             "timeout must be seconds above 0 and at most 3600, such as 1.5, "
             "not \"2 ...\""},
            {kV3Block +
                 "    engine-id 0x8000000001 priv AES s3cret-passphrase\n",
             5,
             "engine-id must be 5 to 32 bytes in hex, such as 0x80001f8804..., "
             "not \"0x8000000001 ...\""},
            {kBlock + "    version 2c community s3cret\n", 4,
             "version must be 1, 2c or 3, not \"2c ...\""},
            {kBlock + "    retries 3 community s3cret\n", 4,
             "retries must be a whole number from 0 to 100, not \"3 ...\""},
            {kBlock + "    acknowledge any community s3cret\n", 4,
             "acknowledge must be all or any, not \"any ...\""},
            {kBlock + "    enterprise 1.3.6.1.4.1.9 community s3cret\n", 4,
             "enterprise must be an object identifier under 1.3.6.1.4.1 of at "
             "most 32 arcs, not \"1.3.6.1.4.1.9 ...\""},
            {"enterprise 1.3.6.1.4.1.9 s3cret\n" + kBlock, 1,
             "enterprise must be an object identifier under 1.3.6.1.4.1 of at "
             "most 32 arcs, not \"1.3.6.1.4.1.9 ...\""},
            {"destination noc community s3cret\n" + x, 1,
             "destination \"noc ...\" has no address"},
            {x + "destination x s3cret\n    address 127.0.0.1\n"
                 "destination x s3cret\n",
             5, "destination \"x ...\" given twice"},
            {kBlock + "    colour s3cret\n", 4, "unknown keyword \"colour\""},
        },
        "run-on");
}

// A lone CR ends a line as LF and CRLF do; lines are counted as an editor
// shows them.
TEST_F(ConfigFile, LinesEndInLfCrLfOrCr) {
    // A CR as the 4096th byte, the last of the first read: whether an LF
    // follows is seen only in the next one.
    const std::string head = "destination noc\n    address 127.0.0.1\n";
    const std::string to_4096 =
        head + "#" + std::string(4096 - head.size() - 2, 'x') + "\r";
    expect_problems(
        {
            {"destination noc\rcommunity s3cret\raddress 127.0.0.1\rnotify x\r",
             4, "notify must be trap or inform, not \"x\""},
            {"destination noc\rcommunity s3cret\r", 1,
             "destination \"noc\" has no address"},
            {"destination noc\r\n    address 127.0.0.1\r\n\r\n    notify x\r\n",
             4, "notify must be trap or inform, not \"x\""},
            {"destination noc\n\r    address 127.0.0.1\r\r    notify x\n", 5,
             "notify must be trap or inform, not \"x\""},
            {"destination noc\r    address 127.0.0.1\n    notify x", 3,
             "notify must be trap or inform, not \"x\""},
            {to_4096 + "\n    notify x\n", 4,
             "notify must be trap or inform, not \"x\""},
            {to_4096 + "    notify x\n", 4,
             "notify must be trap or inform, not \"x\""},
            {to_4096 + "\r    notify x\n", 5,
             "notify must be trap or inform, not \"x\""},
            {"destination noc\r    community \"s3cret\rtrailing\"\n", 2,
             "community has a badly quoted value"},
        },
        "line-end");
}

TEST_F(ConfigFile, SpoolAndSpoolLimitProblems) {
    // A spool without informs is reported at the spool line, not at the block's first line, even
    // when other settings follow. The block is judged by its final notify, whose default is trap,
    // so a spool in a block without a notify line is refused as well. Of the forms with a tilde
    // only "~/" is taken: a bare "~" and "~root/spool" are refused. The limit runs from 1 to
    // 1000000, and the rows stand just outside both ends.
    expect_problems(
        {
            {kBlock + "    spool relative/spool s3cret\n", 4,
             "spool must be an absolute directory or begin with ~/, not "
             "\"relative/spool ...\""},
            {kBlock + "    spool ~\n", 4,
             "spool must be an absolute directory or begin with ~/, not \"~\""},
            {kBlock + "    spool ~root/spool\n", 4,
             "spool must be an absolute directory or begin with ~/, not "
             "\"~root/spool\""},
            {kBlock + "    spool\n", 4, "spool has no value"},
            {kBlock + "    spool /var/spool/netmgt\n    retries 1\n", 4,
             "spool keeps informs that were not acknowledged; destination "
             "\"noc\" sends traps"},
            {kBlock + "    notify trap\n    spool /var/spool/netmgt\n", 5,
             "spool keeps informs that were not acknowledged; destination "
             "\"noc\" sends traps"},
            {"destination *\n    spool /var/spool/netmgt\n", 2,
             "spool keeps informs that were not acknowledged; destination "
             "\"*\" sends traps"},
            {kBlock + "    notify inform\n    spool /a\n    spool /b\n", 6,
             "spool given twice in one destination"},
            {"spool /a\nspool /b\n" + kBlock, 2, "spool given twice"},
            {"spool-limit 5\nspool-limit 6\n" + kBlock, 2,
             "spool-limit given twice"},
            {"spool-limit 0\n" + kBlock, 1,
             "spool-limit must be a whole number from 1 to 1000000, not \"0\""},
            {kBlock + "    spool-limit 1000001\n", 4,
             "spool-limit must be a whole number from 1 to 1000000, not "
             "\"1000001\""},
            {kBlock + "    spool-limit -1\n", 4,
             "spool-limit must be a whole number from 1 to 1000000, not "
             "\"-1\""},
            {kBlock + "    spool-limit 10 community s3cret\n", 4,
             "spool-limit must be a whole number from 1 to 1000000, not \"10 "
             "...\""},
            {"spool ./spool\n" + kBlock, 1,
             "spool must be an absolute directory or begin with ~/, not "
             "\"./spool\""},
        },
        "spool");
}

TEST_F(ConfigFile, AFailureLeavesNoSecretBehind) {
    const std::string path =
        write("late-error", kBlock + "destination other\n    retries x\n");
    EXPECT_NE(read(path), "");
    const auto& s = config_->named.settings;
    // The whole array is compared with zeros, not only the part a length would cover, so leftover
    // bytes past the end are found too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.community),
                          sizeof s.community),
              std::string(sizeof s.community, '\0'));
}

TEST_F(ConfigFile, CommentsQuotingAndEverySetting) {
    // One file with spaces, tabs, CR LF and LF line ends, indented and trailing comments and a
    // last line without an end. The name asked for is noc; the spare block must not affect it.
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
    // A destination may have several addresses, kept in the order of the file. The URI keeps its
    // community part here, exactly as written.
    ASSERT_EQ(c.named.address_count, 3u);
    EXPECT_EQ(std::string(c.named.addresses[0]), "127.0.0.1:10162");
    EXPECT_EQ(std::string(c.named.addresses[1]), "[::1]:10163");
    EXPECT_EQ(std::string(c.named.addresses[2]), "snmp://uri@127.0.0.1");
    const netmgt::DestinationSettings& s = c.named.settings;
    EXPECT_TRUE(s.has_community);
    // '#' starts a comment only at the start of a word, so "ab#cd" stays whole while the text
    // after the spaces is dropped.
    EXPECT_EQ(text_of(s.community, s.community_len), "ab#cd");
    EXPECT_EQ(s.notify, netmgt::Notify::inform);
    EXPECT_EQ(s.version, netmgt::SnmpVersion::v2c);
    // Seconds with decimals are kept as whole milliseconds: 1.5 becomes 1500.
    EXPECT_EQ(s.timeout_ms, 1500);
    // 0 is a real setting and not the same as no setting, which would give 5.
    EXPECT_EQ(s.retries, 0);
    EXPECT_TRUE(s.acknowledge_any);
    EXPECT_TRUE(s.has_enterprise);
    EXPECT_EQ(dotted(s.enterprise), "1.3.6.1.4.1.4242.7");
    ASSERT_TRUE(c.has_star);
    // The * block can't have an address, so a count above 0 would mean one was taken over from the
    // noc block.
    EXPECT_EQ(c.star.address_count, 0u);
    const netmgt::DestinationSettings& star = c.star.settings;
    EXPECT_EQ(text_of(star.community, star.community_len),
              "say \"hi\" \\ # kept");
    // The * block doesn't set notify, so it must show the default. inform here would mean that
    // settings pass from one block to the next.
    EXPECT_EQ(star.notify, netmgt::Notify::trap);
    EXPECT_EQ(star.timeout_ms, 250);
    EXPECT_EQ(star.retries, 100);
}

TEST_F(ConfigFile, DefaultsAndExactNames) {
    // Two blocks, one of which changes a default, so that the same file can be asked for either
    // name.
    const std::string path = write("defaults",
                                   "destination noc\n"
                                   "    address 127.0.0.1\n"
                                   "destination v1\n"
                                   "    address 127.0.0.1\n"
                                   "    version 1\n");
    ASSERT_EQ(read(path), "");
    ASSERT_TRUE(config_->found);
    const netmgt::DestinationSettings& s = config_->named.settings;
    // The has_ flags tell a value from the file from a default, so a later choice between this
    // block, the * block and the file-wide settings can still be made.
    EXPECT_FALSE(s.has_community);
    EXPECT_EQ(s.notify, netmgt::Notify::trap);
    EXPECT_EQ(s.version, netmgt::SnmpVersion::v2c);
    EXPECT_EQ(s.timeout_ms, 1000);
    EXPECT_EQ(s.retries, 5);
    EXPECT_FALSE(s.acknowledge_any);
    EXPECT_FALSE(s.has_enterprise);
    EXPECT_FALSE(config_->has_enterprise);
    EXPECT_FALSE(config_->has_star);

    // The same file with the other name: the block kept as named depends on the name asked for,
    // not on the order in the file.
    ASSERT_EQ(read(path, "v1"), "");
    ASSERT_TRUE(config_->found);
    EXPECT_EQ(config_->named.settings.version, netmgt::SnmpVersion::v1);

    // A name matches byte for byte: not with other case, a trailing space, as a prefix, or by the
    // block's address. "*" isn't found either, as it isn't a block of this file.
    for (const char* other : {"NOC", "noc ", "no", "127.0.0.1", "*"}) {
        // An unknown name is no error. The read succeeds and found stays false, so the caller can
        // treat the text as something other than a configured name.
        ASSERT_EQ(read(path, other), "");
        EXPECT_FALSE(config_->found) << other;
    }
    // An empty file is valid and counts as present, which is different from having no file at all.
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
    // Write permission for others is refused even without a secret and is reported first: mode
    // 0666 on a file with a community gives the write message. Read permission matters only for
    // "any user"; the group may read, so 0640 passes. A secret counts in whichever block it
    // stands, so an '@' in the address of "other" refuses the file although noc is asked for.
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
        // Any '@' after a scheme may be a community.
        {"destination noc\n    address snmp://s3cret@127.0.0.1\n", 0644,
         "holds a community, passphrase or key and may be read by any user "
         "(mode 0644): chmod o-r"},
        {"destination noc\n    address udp:s3cret@127.0.0.1\n", 0644,
         "holds a community, passphrase or key and may be read by any user "
         "(mode 0644): chmod o-r"},
        {"destination noc\n    address s3cret@127.0.0.1\n", 0604,
         "holds a community, passphrase or key and may be read by any user "
         "(mode 0604): chmod o-r"},
        {plain + "destination other\n    address snmp://s3cret@[::1]:162/\n",
         0644,
         "holds a community, passphrase or key and may be read by any user "
         "(mode 0644): chmod o-r"},
        {"destination noc\n    address snmp://s3cret@127.0.0.1\n", 0640, ""},
        {"destination noc\n    address snmp://127.0.0.1\n"
         "    address [::1]:162\n    address udp6:[::1]\n",
         0644, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path =
            write("mode-" + std::to_string(++n), c.text, c.mode);
        // The message has no line number, because the problem is with the file as a whole.
        EXPECT_EQ(read(path), c.what.empty() ? "" : path + ": " + c.what)
            << std::oct << c.mode;
    }
    // A directory and a device are refused by their type, before anything is read from them.
    EXPECT_EQ(read(dir_), dir_ + ": is not a regular file");
    EXPECT_EQ(read("/dev/null"), "/dev/null: is not a regular file");
    const std::string missing = dir_ + "/missing";
    EXPECT_EQ(read(missing),
              missing + ": cannot be read: No such file or directory");
}

// Runs body in a child process (which may change its user or its mounts)
// and returns what it returned; every wait is bounded.
std::string in_child(const std::function<std::string()>& body) {
    // The child writes its result to this pipe and the parent reads it. Changes the child makes to
    // its user, mounts, environment or its copy of config_ don't reach the parent, so only the
    // returned text counts.
    int pipe_fds[2];
    // O_CLOEXEC keeps the pipe from being inherited by a program started with exec, which could
    // hold the write end open and delay the end of the data.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return "pipe failed";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        const std::string out = body();
        const ssize_t written = ::write(pipe_fds[1], out.data(), out.size());
        // _exit ends the child without running exit handlers or flushing stdio buffers copied from
        // the parent, which would print the test's output twice.
        _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    // The parent must close its own copy of the write end, or read would not report the end of the
    // data when the child exits.
    close(pipe_fds[1]);
    std::string out;
    pollfd p{pipe_fds[0], POLLIN, 0};
    // Each wait lasts at most 10 seconds. On a timeout poll returns 0 and the loop ends with
    // whatever has arrived, so a stuck child gives a short or empty result and the caller's
    // comparison fails.
    while (poll(&p, 1, 10000) == 1) {
        char buf[4096];
        const ssize_t got = ::read(pipe_fds[0], buf, sizeof buf);
        if (got <= 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(got));
    }
    close(pipe_fds[0]);
    // Ends a child that is still running after a timeout, so that waitpid can't block. For a child
    // that has already exited the signal changes nothing.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return out;
}

// The user and group ID of nobody on Linux, used here as an unprivileged user who isn't the owner
// of the test's files.
constexpr uid_t kNobody = 65534;

TEST_F(ConfigFile, OnlyTheOwnerOrRootMayOwnTheFile) {
    const std::string plain = "destination noc\n    address 127.0.0.1\n";
    const std::string by_nobody = write("nobody", plain, 0644);
    const std::string by_root = write("root", plain, 0644);
    const std::string by_other = write("other", plain, 0644);
    // Giving a file to another user takes root, which this test and several others in the file
    // therefore need.
    ASSERT_EQ(chown(by_nobody.c_str(), kNobody, kNobody), 0);
    // 4242 stands for a third user, who is neither root nor the nobody that reads later.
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
    // Setting the real, effective and saved IDs gives up root for good, so it is done in a child.
    const std::string seen = in_child([&] {
        // The group is changed first: once the user ID is no longer root's, the process may not
        // change its group any more.
        if (setresgid(kNobody, kNobody, kNobody) != 0 ||
            setresuid(kNobody, kNobody, kNobody) != 0) {
            return std::string("cannot become nobody");
        }
        std::string out;
        // The order here fixes the three lines expected below: its own file, root's, then the
        // third user's.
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
    // The old value is copied into a string at once, since setenv may invalidate the pointer
    // getenv returned. A null value unsets the variable, while "" sets it to empty; load_config
    // treats these two differently.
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
    // Puts back what was there before. Objects for the same variable must be destroyed in reverse
    // order of their making, which nested scopes and locals give by themselves.
    ~Environment() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Not copied, so the name must outlive the object; the tests pass string literals.
    const char* name_;
    // No value means that the variable was unset, which an empty string could not express.
    std::optional<std::string> old_;
};

// Which file load_config read: its path, "none", or the problem.
std::string loaded(Config* config) {
    const Problem p = netmgt::load_config("noc", config);
    if (!p.ok()) {
        return p.reason;
    }
    // Having no file is a success, not a problem, so it is told apart by the present flag.
    if (!config->present) {
        return "none";
    }
    // " found" is added when the file has a noc block, which shows that its content was read and
    // not only its path chosen.
    return std::string(config->path) + (config->found ? " found" : "");
}

TEST_F(ConfigFile, SearchOrderBelowEtc) {
    const std::string good = "destination noc\n    address 127.0.0.1\n";
    const std::string chosen = write("chosen.conf", good);
    const std::string home = dir_ + "/home";
    // The directories below $HOME have to exist before the stream can create the file in them.
    std::filesystem::create_directories(home + "/.config/netmgt");
    const std::string user_file = home + "/.config/netmgt/netmgt.conf";
    std::ofstream(user_file) << good;
    // The stream creates the file under the umask, which might allow group write and so get the
    // file refused.
    chmod(user_file.c_str(), 0600);
    // Lives to the end of the test, so that the runner's own home directory plays no part.
    Environment set_home("HOME", home.c_str());
    {
        // $NETMGT_CONFIG comes first: the file it names is read although a good one exists in the
        // home directory.
        Environment config("NETMGT_CONFIG", chosen.c_str());
        EXPECT_EQ(loaded(config_.get()), chosen + " found");
    }
    {
        // Set but empty means no configuration file at all, so the search doesn't go on to the
        // file in the home directory.
        Environment config("NETMGT_CONFIG", "");
        EXPECT_EQ(loaded(config_.get()), "none");
    }
    {
        // A file named by the variable must exist. When it doesn't, that is an error, with no
        // fallback to the home directory.
        const std::string missing = dir_ + "/missing.conf";
        Environment config("NETMGT_CONFIG", missing.c_str());
        EXPECT_EQ(loaded(config_.get()),
                  missing + ": cannot be read: No such file or directory");
    }
    // With the variable unset the search reaches the file in the home directory.
    Environment no_config("NETMGT_CONFIG", nullptr);
    EXPECT_EQ(loaded(config_.get()), user_file + " found");
    // The user's file is taken whatever it holds: a bad one fails.
    std::ofstream(user_file) << "colour blue\n";
    EXPECT_EQ(loaded(config_.get()),
              user_file +
                  ":1: \"colour\" outside a destination block: only "
                  "enterprise, spool and spool-limit may stand before the "
                  "first destination");
}

// /etc/netmgt/netmgt.conf, seen in a mount namespace of a child process
// where a directory of the test's is bound over /etc: the real /etc is not
// touched.
TEST_F(ConfigFile, SearchOrderEtcInAPrivateMountNamespace) {
    const std::string etc = dir_ + "/etc";
    std::filesystem::create_directories(etc);
    const std::string home = dir_ + "/home";
    std::filesystem::create_directories(home + "/.config/netmgt");
    // Looks up the configuration in a child that sees the test's directory as /etc. with_home_file
    // says whether the user has a file of his own at that moment.
    auto look = [&](bool with_home_file) {
        return in_child([&] {
            // The order matters. The process first gets its own mount namespace, then all mounts
            // are made private so that nothing passes back to the parent's namespace, and only
            // then is the test's directory bound over /etc. The mounts vanish with the child.
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) !=
                    0 ||
                mount(etc.c_str(), "/etc", nullptr, MS_BIND, nullptr) != 0) {
                return std::string("no private mount namespace: ") +
                       std::strerror(errno);
            }
            // Both would decide the search before /etc is reached: the variable comes first, and a
            // file in the runner's own home directory would be found next.
            unsetenv("NETMGT_CONFIG");
            setenv("HOME", home.c_str(), 1);
            const std::string user_file = home + "/.config/netmgt/netmgt.conf";
            if (with_home_file) {
                std::ofstream(user_file)
                    << "destination noc\n    address 127.0.0.1\n";
                chmod(user_file.c_str(), 0600);
            } else {
                // The home directory is on the real file system, so a file made by an earlier
                // child is still there. Removing a file that doesn't exist is no error.
                std::filesystem::remove(user_file);
            }
            return loaded(config_.get());
        });
    };
    // The directory bound over /etc is still empty, so none of the three places has a file.
    EXPECT_EQ(look(false), "none");
    std::filesystem::create_directories(etc + "/netmgt");
    std::ofstream(etc + "/netmgt/netmgt.conf")
        << "destination noc\n    address 127.0.0.1\n    community site\n";
    // This file holds a community, so others may not read it; 0640 is the usual form for a shared
    // file and is accepted.
    chmod((etc + "/netmgt/netmgt.conf").c_str(), 0640);
    EXPECT_EQ(look(false), "/etc/netmgt/netmgt.conf found");
    // With both files there, the user's own is taken and the one in /etc isn't read.
    EXPECT_EQ(look(true), home + "/.config/netmgt/netmgt.conf found");
    // Runs in the parent, which sees the real /etc. A configuration file there is allowed; one
    // with this test's community would show that the mount had leaked.
    EXPECT_FALSE(std::filesystem::exists("/etc/netmgt/netmgt.conf") &&
                 read_file("/etc/netmgt/netmgt.conf").find("community site") !=
                     std::string::npos)
        << "the real /etc was changed";
}

TEST_F(ConfigFile, AFifoOrDeviceIsRefusedWithoutWaitingForAWriter) {
    const std::string fifo = dir_ + "/fifo";
    // Opening a fifo for reading normally blocks until someone opens it for writing, and no one
    // does here. The file must therefore be refused without such a wait.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string others = dir_ + "/others-fifo";
    ASSERT_EQ(mkfifo(others.c_str(), 0600), 0);
    // This fifo has another owner too, yet the message expected is about its type, so the type is
    // checked before the owner.
    ASSERT_EQ(chown(others.c_str(), kNobody, kNobody), 0);
    // In a child process: a reader that waits for a writer is killed when
    // in_child's wait runs out, and the test fails instead of hanging.
    const std::string seen = in_child([&] {
        std::string out;
        for (const std::string& path :
             {fifo, others, std::string("/dev/null")}) {
            const Problem p =
                netmgt::read_config_file(path.c_str(), "noc", config_.get());
            out += (p.ok() ? std::string("accepted") : p.reason) + "\n";
        }
        // The same fifo through $NETMGT_CONFIG, so that the search is shown not to wait either.
        // The variable is set in the child and needs no restoring.
        setenv("NETMGT_CONFIG", fifo.c_str(), 1);
        const Problem p = netmgt::load_config("noc", config_.get());
        out += (p.ok() ? std::string("accepted") : p.reason) + "\n";
        return out;
    });
    EXPECT_EQ(seen, fifo + ": is not a regular file\n" + others +
                        ": is not a regular file\n"
                        "/dev/null: is not a regular file\n" +
                        fifo + ": is not a regular file\n");
}

TEST_F(ConfigFile, AFileOver1MiBIsRefused) {
    constexpr size_t kMiB = 1 << 20;
    std::string exact = kBlock;
    // Exactly 1024 bytes: "# ", 1021 filler characters and the line end.
    const std::string comment = "# " + std::string(1021, 'x') + "\n";
    // Adds whole comment lines while they fit. kBlock is 74 bytes, so 1023 lines go in and 950
    // bytes remain.
    while (exact.size() + comment.size() <= kMiB) {
        exact += comment;
    }
    // One last comment fills the gap to the byte; the 2 subtracted are its '#' and its line end.
    exact += "#" + std::string(kMiB - exact.size() - 2, 'x') + "\n";
    ASSERT_EQ(exact.size(), kMiB);
    struct Case {
        std::string text;
        std::string what;
    };
    // 1 MiB exactly is accepted and one byte more isn't. The last case starts with a line that
    // would be an error of its own, so the size message shows which check comes first.
    const Case cases[] = {
        {exact, ""},
        {exact + "\n", "is larger than 1 MiB"},
        {exact + std::string(kMiB, '\n'), "is larger than 1 MiB"},
        // Refused from its size, before a line of it is read.
        {"colour blue\n" + exact, "is larger than 1 MiB"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = write("size-" + std::to_string(++n), c.text);
        EXPECT_EQ(read(path), c.what.empty() ? "" : path + ": " + c.what);
    }
    // All of it was read: the block at its start was kept.
    ASSERT_EQ(read(write("exact", exact)), "");
    // The noc block stands at the start of the file, so finding it shows that a file of full size
    // is kept and not just let through.
    EXPECT_TRUE(config_->found);
}

// The other limits netmgt.conf(5) states: 4095 bytes in a line before its
// line end, whichever the line end, and 256 destination blocks.
TEST_F(ConfigFile, ALineHolds4095BytesAndAFile256Destinations) {
    // A '#' and 4094 characters: the longest line allowed, as a comment so that its content can't
    // be at fault.
    const std::string longest = "#" + std::string(4094, 'x');
    ASSERT_EQ(longest.size(), 4095u);
    // kBlock and 255 blocks of two lines make 256 destinations in 3 + 2*255 = 513 lines.
    std::string most = kBlock;
    for (int i = 1; i < 256; i++) {
        most +=
            "destination d" + std::to_string(i) + "\n    address 127.0.0.1\n";
    }
    struct Case {
        std::string text;
        std::string what;  // after the path; "" when accepted
    };
    const Case cases[] = {
        {kBlock + longest + "\n", ""},
        {kBlock + longest + "\r\n", ""},
        {kBlock + longest + "\r", ""},
        {kBlock + longest, ""},
        {kBlock + longest + "x\n", ":4: line longer than 4095 bytes"},
        {kBlock + longest + "x\r\n", ":4: line longer than 4095 bytes"},
        {most, ""},
        {"destination *\n" + most, ":513: more than 256 destinations"},
        {most + "destination d256\n    address 127.0.0.1\n",
         ":514: more than 256 destinations"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = write("limit-" + std::to_string(++n), c.text);
        // Here what carries its own line number and colon, so it is joined to the path directly.
        EXPECT_EQ(read(path), c.what.empty() ? "" : path + c.what) << n;
    }
}

// Runs setfacl with args; its status and what it printed.
ProcessResult setfacl(const std::vector<std::string>& args) {
    // The first argument is the program's name, as exec expects; the caller gives the rest.
    std::vector<std::string> argv = {"setfacl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(SETFACL_PATH, argv, {"PATH=/usr/bin:/bin"});
}

TEST_F(ConfigFile, AnAclEntryThatLetsAnotherUserReadSecretsIsRefused) {
    ASSERT_STRNE(SETFACL_PATH, "") << "setfacl is missing (Debian package acl)";
    // A first try on a file of its own shows whether this file system stores ACLs. Only the
    // message about an unsupported operation skips the test; any other failure is reported below.
    const ProcessResult probe =
        setfacl({"-m", "u:65534:r", write("probe", "", 0600)});
    if (probe.status != 0 &&
        probe.err.find("Operation not supported") != std::string::npos) {
        GTEST_SKIP() << dir_ << " lies on a file system without POSIX ACLs";
    }
    ASSERT_EQ(probe.status, 0) << probe.err;
    const std::string plain = "destination noc\n    address 127.0.0.1\n";
    struct Case {
        std::string text;
        std::string acl;
        std::string what;  // "" when accepted
    };
    // Adding an entry makes setfacl recompute the mask, and the mode's group bits then show that
    // mask. This is why "u:65534:rw" on a 0600 file is refused as mode 0660, by the rule about
    // writing. Where several entries could be named, the first one that can read is: user 4242 has
    // no rights, so user 65534 is named, ahead of group 4243.
    const Case cases[] = {
        {kBlock, "u:65534:r",
         "holds a community, passphrase or key and its ACL lets user 65534 "
         "read it: setfacl -x u:65534"},
        {kBlock, "g:4242:r",
         "holds a community, passphrase or key and its ACL lets group 4242 "
         "read it: setfacl -x g:4242"},
        {kV3Block + "    auth SHA-256 s3cret-passphrase\n",
         "u:4242:-,g:4243:r,u:65534:r",
         "holds a community, passphrase or key and its ACL lets user 65534 "
         "read it: setfacl -x u:65534"},
        {"destination noc\n    address snmp://s3cret@127.0.0.1\n", "g:4242:r",
         "holds a community, passphrase or key and its ACL lets group 4242 "
         "read it: setfacl -x g:4242"},
        {kBlock, "u:65534:rw",
         "may be written by others than its owner (mode 0660): chmod go-w"},
        // The mask takes read away; the entry does not give it; the owning
        // group may read; no secret to keep.
        {kBlock, "u:65534:r,m::-", ""},
        {kBlock, "u:65534:x", ""},
        {kBlock, "g::r", ""},
        {plain, "u:65534:r", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = write("acl-" + std::to_string(++n), c.text);
        // The file is written with mode 0600 first, so whatever access another user has comes from
        // this entry.
        const ProcessResult set = setfacl({"-m", c.acl, path});
        ASSERT_EQ(set.status, 0) << set.err;
        EXPECT_EQ(read(path), c.what.empty() ? "" : path + ": " + c.what)
            << c.acl;
    }
}

// An access ACL as the kernel stores it in system.posix_acl_access.
std::vector<uint8_t> acl_bytes(
    uint32_t version, std::initializer_list<std::array<uint32_t, 3>> entries) {
    std::vector<uint8_t> out;
    // Appends the lowest bytes of v in little-endian order, the order ACL attributes are stored in
    // on each kind of machine: put(2, 4) adds 02 00 00 00.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++) {
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    // A 4-byte version comes first, then 8 bytes for each entry: tag and permissions with 2 bytes
    // each and an ID with 4.
    put(version, 4);
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
    }
    return out;
}

TEST(FileAcl, NamedEntriesThatReadAfterTheMask) {
    using netmgt::AclStatus;
    // The entry tags of the format. kAny fills the ID field of entries that name no one, since
    // only kUser and kGroup entries carry an ID.
    constexpr uint32_t kUserObj = 1, kUser = 2, kGroupObj = 4, kGroup = 8,
                       kMask = 0x10, kOther = 0x20, kAny = 0xffffffff;
    struct Case {
        std::vector<uint8_t> bytes;
        AclStatus status;
        std::string who;  // "user N" or "group N" for AclStatus::reader
    };
    // Read is the permission bit 4, and it counts only if the mask has it too: 4 under mask 4
    // reads, 4 under mask 2 doesn't. Without a mask the entry counts as it stands. 0x01020304 is
    // 16909060 only when its bytes are taken in the right order, and 0xfffffffe must not come out
    // negative. A version other than 2, a missing header and an entry cut one byte short (4 + 7
    // bytes) are unreadable, which is not the same as having no reader.
    const Case cases[] = {
        {acl_bytes(
             2, {{kUserObj, 6, kAny}, {kGroupObj, 4, kAny}, {kOther, 4, kAny}}),
         AclStatus::none, ""},
        {acl_bytes(2, {{kUserObj, 6, kAny},
                       {kUser, 4, 65534},
                       {kGroupObj, 0, kAny},
                       {kMask, 4, kAny},
                       {kOther, 0, kAny}}),
         AclStatus::reader, "user 65534"},
        {acl_bytes(2, {{kUserObj, 6, kAny},
                       {kUser, 4, 65534},
                       {kGroupObj, 0, kAny},
                       {kMask, 2, kAny},
                       {kOther, 0, kAny}}),
         AclStatus::none, ""},
        {acl_bytes(2, {{kUserObj, 6, kAny},
                       {kUser, 7, 0xfffffffe},
                       {kGroupObj, 0, kAny},
                       {kOther, 0, kAny}}),
         AclStatus::reader, "user 4294967294"},
        {acl_bytes(2, {{kUserObj, 6, kAny},
                       {kUser, 2, 1000},
                       {kGroupObj, 0, kAny},
                       {kGroup, 5, 0x01020304},
                       {kMask, 7, kAny},
                       {kOther, 0, kAny}}),
         AclStatus::reader, "group 16909060"},
        {acl_bytes(1, {{kUserObj, 6, kAny}, {kOther, 0, kAny}}),
         AclStatus::unreadable, ""},
        {{2, 0, 0}, AclStatus::unreadable, ""},
        {{2, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0}, AclStatus::unreadable, ""},
        {{}, AclStatus::unreadable, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Counted at the top so that every message of this round gives the same case number,
        // starting from 1.
        n++;
        netmgt::AclReader who{};
        EXPECT_EQ(netmgt::find_acl_reader(c.bytes.data(), c.bytes.size(), &who),
                  c.status)
            << "case " << n;
        // who is compared only for this status; the other rows leave their name empty.
        if (c.status == AclStatus::reader) {
            EXPECT_EQ(
                (who.is_group ? "group " : "user ") + std::to_string(who.id),
                c.who)
                << "case " << n;
        }
    }
}

// What a read gave, for comparing reads: the problem, else what the
// destination gets.
std::string summary(const Problem& p, const Config& c) {
    // After a failed read only the reason is compared, as the settings mean nothing then.
    if (!p.ok()) {
        return std::string("problem: ") + p.reason;
    }
    std::string out = c.present ? "file" : "no file";
    out += c.found ? ", found:" : ", not found:";
    // The addresses are listed only if the block was found, so address data left in a Config by
    // mistake can't be taken for a result.
    for (size_t i = 0; c.found && i < c.named.address_count; i++) {
        out += std::string(" ") + c.named.addresses[i];
    }
    netmgt::DestinationSettings s;
    // Compares the settings a destination ends up with, after the choice between its block, the *
    // block and the file-wide values, and not only what one block holds.
    netmgt::choose_settings(c, &s);
    out += "; notify " + std::to_string(static_cast<int>(s.notify)) +
           ", version " + std::to_string(static_cast<int>(s.version)) +
           ", community " +
           (s.has_community ? text_of(s.community, s.community_len) : "-") +
           ", timeout " + std::to_string(s.timeout_ms) + ", retries " +
           std::to_string(s.retries) + ", any " +
           std::to_string(s.acknowledge_any) + ", user " +
           text_of(s.usm.user, s.usm.user_len) + ", auth " +
           text_of(s.usm.auth_secret.bytes, s.usm.auth_secret.len) +
           ", spool " + (s.has_spool ? s.spool : "-") + ", limit " +
           (s.has_spool_limit ? "" : "default ") +
           std::to_string(s.spool_limit) + ", enterprise " +
           dotted(netmgt::chosen_enterprise(c, s));
    return out;
}

TEST_F(ConfigFile, SpoolAndItsLimitServeDestinationsThatSendInforms) {
    // Spool and limit stand here at file level, in a block, and half in each (own-limit), so that
    // each value can be seen to come from its own place.
    const std::string everything =
        "spool /var/spool/netmgt   # for every destination that informs\n"
        "spool-limit 500\n"
        "destination informs\n"
        "    address 127.0.0.1\n"
        "    notify inform\n"
        "destination own\n"
        "    address 127.0.0.1\n"
        "    notify inform\n"
        "    spool \"/srv/own spool\"\n"
        "    spool-limit 1000000\n"
        "destination own-limit\n"
        "    address 127.0.0.1\n"
        "    notify inform\n"
        "    spool-limit 1\n"
        "destination traps\n"
        "    address 127.0.0.1\n"
        "destination *\n"
        "    notify inform\n";
    // Without a * block a destination that isn't in the file gets the defaults, which send traps.
    const std::string no_star =
        "spool /var/spool/netmgt\n"
        "destination traps\n"
        "    address 127.0.0.1\n";
    const std::string only_block =
        "destination own\n"
        "    address 127.0.0.1\n"
        "    notify inform\n"
        "    spool /srv/own\n";
    struct Case {
        const std::string* text;
        const char* name;
        bool has_spool;
        std::string spool;
        bool has_limit;
        int32_t limit;
    };
    const Case cases[] = {
        {&everything, "informs", true, "/var/spool/netmgt", true, 500},
        {&everything, "own", true, "/srv/own spool", true, 1000000},
        {&everything, "own-limit", true, "/var/spool/netmgt", true, 1},
        {&everything, "traps", false, "", false, 10000},
        {&everything, "127.0.0.1", true, "/var/spool/netmgt", true, 500},
        {&no_star, "127.0.0.1", false, "", false, 10000},
        {&no_star, "traps", false, "", false, 10000},
        {&only_block, "own", true, "/srv/own", false, 10000},
        {&only_block, "other", false, "", false, 10000},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = write("spool-" + std::to_string(++n), *c.text);
        ASSERT_EQ(read(path, c.name), "") << c.name;
        netmgt::DestinationSettings s;
        netmgt::choose_settings(*config_, &s);
        EXPECT_EQ(s.has_spool, c.has_spool) << n << " " << c.name;
        // The spool text is looked at only when has_spool is set, so nothing is assumed about it
        // otherwise.
        EXPECT_EQ(std::string(s.has_spool ? s.spool : ""), c.spool)
            << n << " " << c.name;
        EXPECT_EQ(s.has_spool_limit, c.has_limit) << n << " " << c.name;
        EXPECT_EQ(s.spool_limit, c.limit) << n << " " << c.name;
    }
    EXPECT_EQ(netmgt::kDefaultSpoolLimit, 10000);
}

// The home directory of uid in the password database, else "".
std::string home_in_passwd(uid_t uid) {
    // The strings in entry point into this buffer. The returned std::string is a copy, made before
    // the buffer goes away.
    std::vector<char> buffer(1 << 16);
    passwd entry;
    passwd* found = nullptr;
    // A user without an entry isn't an error for getpwuid_r: it returns 0 and leaves found null,
    // so both have to be checked.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || entry.pw_dir == nullptr) {
        return "";
    }
    return entry.pw_dir;
}

TEST_F(ConfigFile, SpoolUnderTheHomeDirectory) {
    // 4001 bytes of home directory, the slash and a name of 100 bytes make 4102, over the limit of
    // 4095, although what the file itself says is short.
    const std::string long_home = "/" + std::string(4000, 'h');
    const std::string passwd_home = home_in_passwd(geteuid());
    ASSERT_NE(passwd_home, "");
    struct Case {
        const char* home;  // null: unset
        std::string spool;
        std::string want;  // the directory, or the problem on line 4
    };
    // A slash at the end of $HOME isn't doubled, and "/" gives "/spool". A "~" that isn't at the
    // start is an ordinary character. An unset, empty or relative $HOME isn't used, and the
    // password database decides instead.
    const Case cases[] = {
        {"/home/op", "~/spool", "/home/op/spool"},
        {"/home/op/", "~/spool", "/home/op/spool"},
        {"/", "~/spool", "/spool"},
        {"/home/op", "/srv/~/spool", "/srv/~/spool"},
        {nullptr, "~/spool", passwd_home + "/spool"},
        {"", "~/spool", passwd_home + "/spool"},
        {"relative", "~/spool", passwd_home + "/spool"},
        {long_home.c_str(), "~/" + std::string(100, 's'),
         "problem: spool is longer than 4095 bytes"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Made anew for each case and gone at its end, so each case starts from the runner's own
        // $HOME.
        Environment home("HOME", c.home);
        const std::string path =
            write("home-" + std::to_string(++n),
                  kBlock + "    notify inform\n    spool " + c.spool + "\n");
        const std::string reason = read(path);
        if (c.want.rfind("problem: ", 0) == 0) {
            EXPECT_EQ(reason, path + ":5: " + c.want.substr(9));
            continue;
        }
        ASSERT_EQ(reason, "") << c.spool;
        EXPECT_EQ(std::string(config_->named.settings.spool), c.want);
    }
    // A user without a home: no $HOME and no entry in the password
    // database (uid 4242 has none here).
    ASSERT_EQ(home_in_passwd(4242), "") << "uid 4242 has a home directory";
    // As uid 4242 the child has to pass through this directory. Its file is 0644 and belongs to
    // root, which is accepted because it holds no secret.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const std::string homeless =
        write("homeless",
              "destination noc\n    address 127.0.0.1\n    notify inform\n"
              "    spool ~/spool\n",
              0644);
    const std::string seen = in_child([&] {
        unsetenv("HOME");
        // Group before user, since the right to change the group goes with root.
        if (setresgid(4242, 4242, 4242) != 0 ||
            setresuid(4242, 4242, 4242) != 0) {
            return std::string("cannot become uid 4242");
        }
        const Problem p =
            netmgt::read_config_file(homeless.c_str(), "noc", config_.get());
        return p.ok() ? std::string("accepted") : std::string(p.reason);
    });
    EXPECT_EQ(
        seen,
        homeless + ":4: spool begins with ~/ but no home directory is known");
}

TEST_F(ConfigFile, ASecondReadKeepsNothingOfTheFirst) {
    // Sets something at each level: file-wide, in the noc block and in the * block. What a later
    // read fails to clear would show in its summary.
    const std::string full = write("full",
                                   "enterprise 1.3.6.1.4.1.99999\n"
                                   "spool /var/spool/netmgt\n"
                                   "spool-limit 5\n" +
                                       kBlock +
                                       "    notify inform\n"
                                       "destination *\n"
                                       "    notify inform\n"
                                       "    community s3cret-star\n");
    // Has no noc block, no * block and no file-wide setting, so every value must fall back to its
    // default.
    const std::string bare =
        write("bare", "destination other\n    address 127.0.0.1\n");
    const std::string bad = write("bad", kBlock + "    notify x\n");
    Config reused{};
    auto read_into = [](Config* c, const std::string& path) {
        // summary takes the Config by reference, so it sees what the read has stored whichever
        // argument is evaluated first.
        return summary(netmgt::read_config_file(path.c_str(), "noc", c), *c);
    };
    const std::string first_full = read_into(&reused, full);
    const std::string first_bare = read_into(&reused, bare);
    // The numbers are the enum values: notify 0 is trap and version 1 is v2c. The enterprise comes
    // from the library's own defaults, so that its value isn't repeated here.
    EXPECT_EQ(first_bare,
              "file, not found:; notify 0, version 1, community -, timeout "
              "1000, retries 5, any 0, user , auth , spool -, limit default "
              "10000, enterprise " +
                  dotted(netmgt::chosen_enterprise(
                      reused, netmgt::default_settings())));
    EXPECT_EQ(
        read_into(&reused, bad),
        "problem: " + bad + ":4: notify must be trap or inform, not \"x\"");
    // Goes back and forth between the two files, so each follows the other, and the first round
    // also follows the failed read. A new Config must give the same text as the reused one.
    for (int round = 0; round < 3; round++) {
        EXPECT_EQ(read_into(&reused, full), first_full);
        EXPECT_EQ(read_into(&reused, bare), first_bare);
        auto fresh = std::make_unique<Config>();
        EXPECT_EQ(read_into(fresh.get(), full), first_full);
    }
    EXPECT_EQ(first_full,
              "file, found: 127.0.0.1:1162; notify 1, version 1, community "
              "s3cret-community, timeout 1000, retries 5, any 0, user , auth "
              ", spool /var/spool/netmgt, limit 5, enterprise "
              "1.3.6.1.4.1.99999");
    // No file after a file: nothing of it is left.
    Environment none("NETMGT_CONFIG", "");
    // An empty $NETMGT_CONFIG means no file. load_config must clear the Config in this case too,
    // although it reads nothing into it.
    EXPECT_EQ(summary(netmgt::load_config("noc", &reused), reused),
              "no file, not found:; notify 0, version 1, community -, timeout "
              "1000, retries 5, any 0, user , auth , spool -, limit default "
              "10000, enterprise " +
                  dotted(netmgt::chosen_enterprise(
                      reused, netmgt::default_settings())));
}

TEST_F(ConfigFile, ThreadsReadingAtOnceSeeWhatOneThreadSees) {
    // Many blocks before the one wanted, so that reads overlap long enough
    // for one to spoil another's state if they shared any.
    std::string others;
    // 200 blocks of four lines, 800 lines in all. The remainders keep the values valid: the last
    // address byte from 1 up, and retries at most 99, where 100 is allowed.
    for (int i = 0; i < 200; i++) {
        others += "destination other-" + std::to_string(i) +
                  "\n    address 127.0.0." + std::to_string(i % 250 + 1) +
                  "\n    notify inform\n    retries " +
                  std::to_string(i % 100) + "\n";
    }
    // Good files, faulty text, a wrong mode and a missing file, so that successes and failures run
    // at the same time. Each entry pairs a path with the destination asked for.
    const std::vector<std::pair<std::string, const char*>> reads = {
        {write("t-full",
               "enterprise 1.3.6.1.4.1.99999\n"
               "spool /var/spool/netmgt\n" +
                   others + kBlock + "    notify inform\n"),
         "noc"},
        {write("t-v3", others + kV3Block +
                           "    auth SHA-256 s3cret-passphrase\n"
                           "    priv AES s3cret-passphrase-2\n"),
         "noc"},
        {write("t-star",
               "destination *\r\n    notify inform\r\n"
               "    retries 7\r\n    spool-limit 9\r\n" +
                   others),
         "other-150"},
        {write("t-bad", others + kBlock + "    timeout 2 community s3cret\n"),
         "noc"},
        {write("t-twice", others + others), "other-3"},
        {write("t-mode", others + kBlock, 0644), "noc"},
        {dir_ + "/t-missing", "noc"},
    };
    auto read_once = [](const std::string& path, const char* name) {
        // Each read has a Config of its own, so a difference between threads can only come from
        // state inside the reader.
        auto config = std::make_unique<Config>();
        const Problem p =
            netmgt::read_config_file(path.c_str(), name, config.get());
        return summary(p, *config);
    };
    // Read on one thread before the others start; these results are what each thread must get.
    std::vector<std::string> expected;
    for (const auto& [path, name] : reads) {
        expected.push_back(read_once(path, name));
    }
    constexpr int kThreads = 4;
    constexpr int kRounds = 30;
    // One list for each thread, so no lock is needed. Differences are collected here and checked
    // after the join, on the test's own thread.
    std::vector<std::vector<std::string>> wrong(kThreads);
    // Holds the threads back until all four are there, so that their reads overlap and an early
    // one isn't done before the last begins.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference and outlives them, as they are joined below.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; round++) {
                // Each thread goes through the files in its own order.
                const size_t i = static_cast<size_t>(round + t) % reads.size();
                const std::string got =
                    read_once(reads[i].first, reads[i].second);
                if (got != expected[i]) {
                    wrong[t].push_back(got + " instead of " + expected[i]);
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (int t = 0; t < kThreads; t++) {
        EXPECT_EQ(wrong[t], std::vector<std::string>()) << "thread " << t;
    }
    EXPECT_EQ(expected[3], "problem: " + reads[3].first +
                               ":804: timeout must be seconds above 0 and at "
                               "most 3600, such as 1.5, not \"2 ...\"");
    EXPECT_EQ(expected[4], "problem: " + reads[4].first +
                               ":801: destination \"other-0\" given twice");
}

// netmgt-engine-id prints an engine ID only for a block of the file, or
// without an argument for every other destination.
TEST_F(ConfigFile, EngineIdToolNamesOnlyDestinationsOfTheFile) {
    const std::string file =
        write("engine.conf", kV3Block + "    engine-id 0x8000000001\n");
    struct Case {
        std::string config;  // NETMGT_CONFIG
        std::vector<std::string> args;
        int status;
        std::string out;  // "derived": 0x and an ID derived from the host
        std::string err;
    };
    // A block's own ID is printed as configured. Without an argument the ID is derived, even
    // though the file sets one for noc. "*" isn't accepted as a name here, and a community in a
    // URI is shown as *** in the error. An empty $NETMGT_CONFIG means no file, so a name can't be
    // found but the derived ID is still given.
    const Case cases[] = {
        {file, {"noc"}, 0, "0x8000000001\n", ""},
        {file, {}, 0, "derived", ""},
        {file,
         {"other"},
         1,
         "",
         "netmgt-engine-id: \"other\" is not a destination in " + file + "\n"},
        {file,
         {"*"},
         1,
         "",
         "netmgt-engine-id: \"*\" is not a destination in " + file + "\n"},
        {file,
         {"snmp://s3cret@127.0.0.1"},
         1,
         "",
         "netmgt-engine-id: \"snmp://***@127.0.0.1\" is not a destination in " +
             file + "\n"},
        {"",
         {"noc"},
         1,
         "",
         "netmgt-engine-id: \"noc\" is not a destination: no configuration "
         "file\n"},
        {"", {}, 0, "derived", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {"netmgt-engine-id"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The configuration is chosen through the variable, the same way load_config finds it, so
        // the tool is tested together with the search.
        const ProcessResult r =
            run_process(ENGINE_ID_PATH, argv, {"NETMGT_CONFIG=" + c.config});
        const std::string what =
            c.config + " " + (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.err, c.err) << what;
        // A derived ID depends on the machine, so only its form can be checked: its length and how
        // it starts.
        if (c.out == "derived") {
            // 0x80 (enterprise number with its top bit), format 5, 16 bytes.
            EXPECT_EQ(r.out.size(), std::string("0x\n").size() + 2 * 21)
                << r.out;
            EXPECT_EQ(r.out.rfind("0x80", 0), 0u) << r.out;
        } else {
            EXPECT_EQ(r.out, c.out) << what;
        }
    }
}

}  // namespace
