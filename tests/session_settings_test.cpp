// Settings a program gives a session (netmgt_session_open_with and
// netmgt_session_start), checked by the file's rules and winning over the
// file, and sessions that pass over a problem in a block of the file they
// do not use, while the one-trap calls keep refusing the whole file.  The
// real library in this process, with receivers of the test on loopback.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "netmgt.h"
#include "support/process.h"
#include "support/sendtrap_run.h"
#include "support/udp_peers.h"

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// Begins each error caused by a setting. Errors found in a configuration file begin with that
// file's path instead, so the prefix also tells the tests which source was blamed.
const std::string kProgram = "settings from the program: ";

// Parallel lists: the value at an index belongs to the keyword at the same index. They hold
// borrowed pointers, so the Settings they came from must outlive them.
struct Arrays {
    std::vector<const char*> keywords;
    std::vector<const char*> values;
};

Arrays arrays_of(const Settings& settings) {
    Arrays a;
    // Bound by reference on purpose: with copies, c_str() would point into strings that end with
    // each turn of the loop.
    for (const auto& [keyword, value] : settings) {
        a.keywords.push_back(keyword.c_str());
        a.values.push_back(value.c_str());
    }
    // A null ends each list, since no length is passed. {{"retries", "1"}} becomes {"retries",
    // null} and {"1", null}, and empty settings become two lists holding just the null.
    a.keywords.push_back(nullptr);
    a.values.push_back(nullptr);
    return a;
}

using Opener = netmgt_session* (*)(const char*, const char* const*,
                                   const char* const*, struct timeval);

// The arrays end when this returns, and a settings list written in the call ends with the caller's
// statement. Nothing here keeps either alive for later use of the session. The caller owns the
// session and has to close it, usually through send_one.
netmgt_session* open_with(const std::string& destination,
                          const Settings& settings,
                          Opener opener = netmgt_session_open_with) {
    const Arrays a = arrays_of(settings);
    return opener(destination.c_str(), a.keywords.data(), a.values.data(),
                  timeval{5, 0});
}

// A small valid notification. It starts from the library's initializer so that fields not set here
// have defined values, and its strings are literals, so the returned copy may keep the pointers.
NetmgtNotification plain() {
    NetmgtNotification n = NETMGT_NOTIFICATION_INIT;
    n.origin = "10.0.0.7";
    n.agent = 1;
    n.group = "grp";
    n.priority = 1;
    return n;
}

// Opens, sends one trap and closes; "" when that worked, else the error.
std::string send_one(netmgt_session* s) {
    if (s == nullptr) {
        return "no session";
    }
    // From here on the session belongs to this function and is closed whether or not the send
    // works, so a caller must not use it again.
    const NetmgtNotification n = plain();
    std::string result;
    // A session that already holds an error is not sent on: the error of its opening is what comes
    // back. This lets one comparison with "" cover both opening and sending.
    if (netmgt_session_error(s)->code != NETMGT_OK ||
        !netmgt_session_send(s, &n, timeval{2, 0})) {
        // Copied into a string before the close below, so the result does not depend on memory of
        // the session.
        result = netmgt_session_strerror(s);
    }
    netmgt_session_close(s);
    return result;
}

// The community of the one message that came, or what went wrong.
std::string community_received(const Receiver& r) {
    if (!r.wait_for(1, 3000)) {
        return "nothing came";
    }
    const std::vector<Arrival> arrivals = r.arrivals();
    // More than one arrival also counts as wrong, so this suits a receiver only until its second
    // message; after that a test has to count arrivals itself.
    if (arrivals.size() != 1 || !arrivals[0].message) {
        return "not one message";
    }
    return arrivals[0].message->community;
}

// The library runs in this process and reads its environment, so each test gets its own directory
// and starts from the same two variables. They are cleared again afterwards because environment
// changes would otherwise last into later tests.
class ProgramSettings : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        setenv("NETMGT_CONFIG", "", 1);
        unsetenv("NETMGT_COMMUNITY");
    }
    void TearDown() override {
        unsetenv("NETMGT_CONFIG");
        unsetenv("NETMGT_COMMUNITY");
        remove_tree(dir_);
    }

    // Makes text the configuration found by sessions opened from now on. The returned path is
    // needed to build expected errors, which begin with it.
    std::string config(const std::string& text) {
        const std::string path = write_netmgt_config(dir_, text);
        // The final 1 overwrites: SetUp has already set this variable, and without it the new path
        // would be ignored. setenv copies the text, so path may end here.
        setenv("NETMGT_CONFIG", path.c_str(), 1);
        return path;
    }

    std::string dir_;
};

// Runs each bad setting through both ways of opening and compares the whole text, so a changed
// wording in the library has to be changed here too.
TEST_F(ProgramSettings, RefusalsNameTheKeywordAndNeverShowASecret) {
    const std::string kUser = "user";
    struct Case {
        Settings settings;
        std::string text;  // after kProgram
    };
    // Several values sit just outside a limit: 256 characters where 255 are allowed, 0x12 as one
    // byte where 5 are the least, key:0x0102 as two bytes where SHA-256 needs 32. Others are valid
    // alone and fail only in combination, such as inform with version 1. An empty config still
    // counts as given, so a second one is a duplicate.
    const Case cases[] = {
        {{{"retries", "lots"}},
         "retries must be a whole number from 0 to 100, not \"lots\""},
        {{{"notify", "sometimes"}},
         "notify must be trap or inform, not \"sometimes\""},
        {{{"version", "2"}}, "version must be 1, 2c or 3, not \"2\""},
        {{{"timeout", "0"}},
         "timeout must be seconds above 0 and at most 3600, such as 1.5, not "
         "\"0\""},
        {{{"engine-id", "0x12"}},
         "engine-id must be 5 to 32 bytes in hex, such as 0x80001f8804..., "
         "not \"0x12\""},
        {{{"enterprise", "1.3.6.1.2.1"}},
         "enterprise must be an object identifier under 1.3.6.1.4.1 of at "
         "most 32 arcs, not \"1.3.6.1.2.1\""},
        {{{"colour", "blue"}}, "unknown keyword \"colour\""},
        {{{"destination", "noc"}}, "unknown keyword \"destination\""},
        {{{"retries", "1"}, {"retries", "2"}},
         "retries given twice in one destination"},
        {{{"retries", ""}}, "retries has no value"},
        {{{"config", ""}, {"config", "/etc/netmgt/netmgt.conf"}},
         "config given twice"},
        {{{"community", std::string(256, 's')}},
         "community is longer than 255 bytes"},
        {{{"version", "3"}, {kUser, "u"}, {"auth", "MD5 s3cret-passphrase"}},
         "auth MD5 is not offered (MD5 is broken): use SHA-256 or SHA-512"},
        {{{"version", "3"}, {kUser, "u"}, {"auth", "s3cret-passphrase"}},
         "auth protocol must be SHA, SHA-224, SHA-256, SHA-384 or SHA-512"},
        {{{"version", "3"}, {kUser, "u"}, {"auth", "SHA-256 s3cret"}},
         "auth passphrase is shorter than 8 characters"},
        {{{"version", "3"}, {kUser, "u"}, {"auth", "SHA-256"}},
         "auth needs a protocol and a passphrase or key:0x..."},
        {{{"version", "3"},
          {kUser, "u"},
          {"auth", "SHA-256 s3cret-passphrase"},
          {"priv", "DES s3cret-privacy"}},
         "priv DES is not offered (DES is broken): use AES or AES-256"},
        {{{"version", "3"}, {kUser, "u"}, {"auth", "SHA-256 key:0xs3cret"}},
         "auth key is not written as key:0x and hex digits"},
        {{{"version", "3"}, {kUser, "u"}, {"auth", "SHA-256 key:0x0102"}},
         "auth key must be 32 bytes (the length of the authentication hash)"},
        {{{"version", "3"}}, "version 3 needs a user"},
        {{{"version", "3"}, {kUser, "u"}, {"community", "s3cret-community"}},
         "version 3 takes no community: it uses user, auth and priv"},
        {{{"notify", "inform"}, {"version", "1"}},
         "notify inform needs version 2c or 3: SNMPv1 has no inform"},
        {{{kUser, "u"}},
         "user, auth, priv, context and engine-id need version 3"},
        {{{"spool", "/tmp/kept"}},
         "spool keeps informs that were not acknowledged; destination "
         "\"127.0.0.1:1\" sends traps"},
        {{{"spool", "kept"}, {"notify", "inform"}},
         "spool must be an absolute directory or begin with ~/, not \"kept\""},
    };
    for (const Opener opener :
         {netmgt_session_open_with, netmgt_session_start}) {
        for (const Case& c : cases) {
            // The spool case quotes this destination in its expected text, so the two must change
            // together.
            netmgt_session* s = open_with("127.0.0.1:1", c.settings, opener);
            // A refusal still gives a session, not null, because the session is what carries the
            // error.
            ASSERT_NE(s, nullptr);
            const std::string text = netmgt_session_strerror(s);
            EXPECT_EQ(netmgt_session_error(s)->code, NETMGT_ERR_ARGUMENT)
                << text;
            EXPECT_EQ(text, kProgram + c.text);
            EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
            // The overlong community is nothing but the letter s, so three in a row would reveal
            // even a shortened piece of it.
            EXPECT_EQ(text.find("sss"), std::string::npos) << text;
            // Refused at once, and every send after with the same error.
            EXPECT_EQ(send_one(s), kProgram + c.text);
        }
    }
}

// A destination text's community is no more shown than a setting's.
TEST_F(ProgramSettings, ARefusalShowsTheDestinationWithoutItsCommunity) {
    // Spool together with traps is used because that refusal quotes the destination, which here
    // carries a community before the @.
    netmgt_session* s =
        open_with("snmp://s3cret-community@127.0.0.1:1", {{"spool", "/tmp/k"}});
    EXPECT_EQ(send_one(s),
              kProgram +
                  "spool keeps informs that were not "
                  "acknowledged; destination \"snmp://***@127.0.0.1:1\" "
                  "sends traps");
}

TEST_F(ProgramSettings, ArraysOfDifferentLengthsAreRefused) {
    // Two keywords against one value: notify pairs with trap, then retries meets the null that
    // ends the values, so retries is the one reported.
    const char* const keywords[] = {"notify", "retries", nullptr};
    const char* const values[] = {"trap", nullptr};
    const char* const no_keyword[] = {nullptr};
    struct Case {
        const char* const* keywords;
        const char* const* values;
        std::string text;
    };
    // A null array counts as an empty one. Without values the first keyword, notify, is already
    // short of one; without keywords the value trap is left over.
    const Case cases[] = {
        {keywords, values, "retries has no value"},
        {keywords, nullptr, "notify has no value"},
        {no_keyword, values, "more values than keywords were given"},
        {nullptr, values, "more values than keywords were given"},
    };
    for (const Case& c : cases) {
        // Calls the library directly, since open_with always builds lists of equal length.
        netmgt_session* s = netmgt_session_open_with("127.0.0.1:1", c.keywords,
                                                     c.values, timeval{1, 0});
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(netmgt_session_error(s)->code, NETMGT_ERR_ARGUMENT);
        EXPECT_EQ(netmgt_session_strerror(s), kProgram + c.text);
        netmgt_session_close(s);
    }
}

TEST_F(ProgramSettings, TheProgramsSettingsWinOverTheFilesBlock) {
    Receiver in_file;
    Receiver from_program;
    config("destination noc\n    address " + in_file.address() +
           "\n    community file-community\n");
    // Only the address is replaced. The community still comes from the file, which shows that
    // settings win keyword by keyword and do not replace the whole block.
    EXPECT_EQ(send_one(open_with("noc", {{"address", from_program.address()}})),
              "");
    EXPECT_EQ(community_received(from_program), "file-community");
    EXPECT_EQ(send_one(open_with("noc", {{"community", "program-community"}})),
              "");
    EXPECT_EQ(community_received(in_file), "program-community");
    // None given: the file's block as it is.
    EXPECT_EQ(send_one(open_with("noc", {})), "");
    // The count includes the message of the session before, so 2 means that this one arrived as
    // well. community_received would reject the second arrival.
    EXPECT_TRUE(in_file.wait_for(2, 3000));
    EXPECT_EQ(from_program.arrivals().size(), 1u);
}

TEST_F(ProgramSettings,
       ConfigNamesTheFileOrWithNoTextReadsNoneAndNoEnvironment) {
    Receiver in_file;
    Receiver plain_address;
    // A directory of its own keeps this file apart from the one that config() writes into dir_
    // below.
    const std::string named = dir_ + "/named";
    ASSERT_EQ(mkdir(named.c_str(), 0700), 0);
    const std::string file = write_netmgt_config(
        named, "destination noc\n    address " + in_file.address() + "\n");
    // A file that is no configuration, where the usual search finds it.
    config("this is no configuration\n");
    setenv("NETMGT_COMMUNITY", "environment-community", 1);
    // The control for the next step: this open has to fail, or the success with an empty config
    // would not prove that the broken file was left unread.
    EXPECT_NE(send_one(netmgt_session_open(plain_address.address().c_str(),
                                           timeval{1, 0})),
              "");
    EXPECT_EQ(send_one(open_with(plain_address.address(), {{"config", ""}})),
              "");
    // The environment's community is set at this point, so "public" shows that it was passed over
    // along with the file.
    EXPECT_EQ(community_received(plain_address), "public");
    EXPECT_EQ(send_one(open_with("noc", {{"config", file}})), "");
    // The named file gives no community, so here the environment supplies it: naming a file does
    // not switch the environment off.
    EXPECT_EQ(community_received(in_file), "environment-community");
    // A file that cannot be read is reported under its own path, without the prefix for program
    // settings, although a setting named it.
    EXPECT_EQ(send_one(open_with("noc", {{"config", dir_ + "/none.conf"}})),
              dir_ + "/none.conf: cannot be read: No such file or directory");
}

// A typo in one block stops no other destination of a session; the
// one-trap calls, as sendtrap uses them, still refuse the file.
TEST_F(ProgramSettings, AProblemInABlockASessionDoesNotUseIsPassedOver) {
    Receiver good;
    // Two kinds of problem: "lots" is wrong on its own line, the fifth of this text, while the
    // last block is wrong only as a whole, having a user without version 3.
    const std::string path =
        config("destination good\n    address " + good.address() +
               "\ndestination typo\n    address "
               "127.0.0.1:1\n    retries lots\n"
               "    community s3cret-community\n"
               "destination unchecked\n    user u\n");
    const std::string typo =
        path + ":5: retries must be a whole number from 0 to 100, not \"lots\"";
    EXPECT_EQ(send_one(netmgt_session_open("good", timeval{1, 0})), "");
    EXPECT_EQ(send_one(open_with("good", {{"retries", "1"}})), "");
    EXPECT_EQ(
        send_one(netmgt_session_start("good", nullptr, nullptr, timeval{1, 0})),
        "");
    // One trap from each of the three ways of opening above.
    EXPECT_TRUE(good.wait_for(3, 3000));
    netmgt_session* s = netmgt_session_open("typo", timeval{1, 0});
    EXPECT_EQ(netmgt_session_error(s)->code, NETMGT_ERR_CONFIG);
    EXPECT_EQ(send_one(s), typo);
    // Aims at the good destination, yet fails with the error of the typo block. The one-trap calls
    // report through the global netmgt_error, not through a session.
    EXPECT_EQ(netmgt_start_trap("o", 1, 0, "g", "good", 0, 0, 1, timeval{1, 0}),
              0);
    EXPECT_EQ(netmgt_error.code, NETMGT_ERR_CONFIG);
    EXPECT_EQ(netmgt_sperror(), typo);
}

TEST_F(ProgramSettings, WhatEveryDestinationUsesStillFailsASession) {
    Receiver good;
    const std::string block =
        "destination good\n    address " + good.address() + "\n";
    struct Case {
        std::string text;
        std::string error;  // after the path
    };
    const Case cases[] = {
        {"retries 3\n" + block,
         ":1: \"retries\" outside a destination block: only enterprise, "
         "spool and spool-limit may stand before the first destination"},
        {block + "destination *\n    retries lots\n",
         ":4: retries must be a whole number from 0 to 100, not \"lots\""},
        {block + "    retries lots\n",
         ":3: retries must be a whole number from 0 to 100, not \"lots\""},
        {block + "destination good\n    address 127.0.0.1:1\n",
         ":3: destination \"good\" given twice"},
    };
    for (const Case& c : cases) {
        const std::string path = config(c.text);
        EXPECT_EQ(send_one(netmgt_session_open("good", timeval{1, 0})),
                  path + c.error);
    }
    // A block passed over still counts for who may read the file.
    const std::string path = config(block +
                                    "destination typo\n    retries lots\n"
                                    "    community s3cret-community\n");
    // Opens the file to other users. The only community in it belongs to the typo block, which the
    // session to "good" does not use, and the open is still refused.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(send_one(netmgt_session_open("good", timeval{1, 0})),
              path +
                  ": holds a community, passphrase or key and may be read "
                  "by any user (mode 0644): chmod o-r");
}

// An address needs no look-up: a session started with one is open at once.
TEST_F(ProgramSettings, AStartedSessionToAnAddressIsOpenAtOnce) {
    Receiver receiver;
    netmgt_session* s =
        open_with(receiver.address(), {{"config", ""}}, netmgt_session_start);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(netmgt_session_error(s)->code, NETMGT_OK);
    // -1 means that the session has nothing to wait for, so no look-up is pending before the first
    // send.
    EXPECT_EQ(netmgt_session_next_ms(s), -1);
    EXPECT_EQ(send_one(s), "");
    EXPECT_EQ(community_received(receiver), "public");
}

}  // namespace
