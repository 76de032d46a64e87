// The built sendtrap as a process, with a recording libnetmgt.so swapped in
// by the dynamic loader: exact standard error, exit status, and every
// library call with its arguments.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/hex.h"
#include "support/process.h"

namespace {

using Args = std::vector<std::string>;

const std::string kUsage =
    "Usage: sendtrap <destination> <origin> <agent> <group> <priority> "
    "[ <attribute_name> <attribute_type> <attribute_value> ... ]\n"
    "where <attribute_type> is :\n"
    "\t-A ip_address\n\t-C counter\n\t-E enumeration\n\t-F floating point\n"
    "\t-G gauge\n\t-I integer\n\t-O object identifier\n"
    "\t-S character string\n\t-T timeticks\n\t-U UNIX timestamp\n"
    "\t-X octet string\n";

const Args kPositional = {"station1", "host7", "100", "grp", "low"};
// The recorded start call puts the origin first and the destination after the group, unlike the
// command line. The 1 after "100101 10" is the code that priority "low" turns into;
// AgentAndPriorityReachTheStart covers other codes.
const std::string kStart = "start x:" + hex_of("host7") +
                           " 100 0 x:" + hex_of("grp") +
                           " x:" + hex_of("station1") + " 100101 10 1 30 0";
const std::string kSend = "send 30 0 0 64";

std::string x(const std::string& text) { return "x:" + hex_of(text); }

// value_hex is already encoded and comes without its "x:", while the name is plain text and is
// encoded here. length counts the value's bytes, not its hex digits: build("oct", 16, 3, "0aff01")
// gives "build x:6f6374 16 3 x:0aff01 status".
std::string build(const std::string& name, int type, int length,
                  const std::string& value_hex) {
    return "build " + x(name) + " " + std::to_string(type) + " " +
           std::to_string(length) + " x:" + value_hex + " status";
}

// Takes a flat list of name, type and value and does not check that the last triple is complete,
// which IncompleteTriplesAreIgnored relies on. The positional part stays kPositional, so the start
// line of such a run is kStart.
Args with_triples(const Args& triples) {
    Args args = kPositional;
    args.insert(args.end(), triples.begin(), triples.end());
    return args;
}

// Gives each test a directory of its own with one record file in it. run() starts the program with
// that file named in NETMGT_RECORD, and calls() reads back what the recording library wrote there,
// so a test compares standard error and status from the ProcessResult and the library calls from
// the file.
class SendtrapProcess : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        record_ = dir_ + "/calls";
    }
    void TearDown() override { remove_tree(dir_); }

    // Runs sendtrap with argv[0] "sendtrap" and the given arguments.
    ProcessResult run(const Args& args, const Args& env = {},
                      const std::string& argv0 = "sendtrap") {
        // The name in argv[0] is separate from SENDTRAP_PATH, the file that is executed, so a test
        // can choose what the messages call the program.
        Args argv = {argv0};
        argv.insert(argv.end(), args.begin(), args.end());
        Args environment = {"LD_LIBRARY_PATH=" RECORDING_LIB_DIR,
                            "NETMGT_RECORD=" + record_};
        environment.insert(environment.end(), env.begin(), env.end());
        ProcessResult r = run_process(SENDTRAP_PATH, argv, environment);
        // ASSERT_TRUE cannot stand here, since it returns without a value and this function
        // returns one. A run killed by a signal is thus reported and the test goes on to its own
        // checks.
        EXPECT_TRUE(r.exited) << "sendtrap did not exit normally";
        EXPECT_EQ(r.out, "") << "sendtrap wrote to standard output";
        return r;
    }

    // Reads the file anew at each call. Runs within one test share it, which is why loops whose
    // runs record something remove it first.
    std::vector<std::string> calls() { return split_lines(read_file(record_)); }

    std::string dir_;
    std::string record_;
};

TEST_F(SendtrapProcess, FewerThanFiveArgumentsPrintUsageAndCallNothing) {
    for (size_t n = 0; n <= 4; n++) {
        // Takes the first n positional arguments; n = 4 leaves out just the priority. The record
        // is not removed between runs, because a call made in one of them would fail the check
        // there and then.
        Args args(kPositional.begin(), kPositional.begin() + n);
        ProcessResult r = run(args);
        EXPECT_EQ(r.err, kUsage) << n << " arguments";
        EXPECT_EQ(r.status, 1) << n << " arguments";
        EXPECT_TRUE(calls().empty()) << n << " arguments";
    }
}

TEST_F(SendtrapProcess, MessagesShowTheInvocationNameAsGiven) {
    ProcessResult r = run({}, {}, SENDTRAP_PATH);
    // 7 is the length of "Usage: " and the 1 is for the blank after the name, so the comparison
    // ends before the rest of the usage text.
    EXPECT_EQ(r.err.substr(0, 7 + std::strlen(SENDTRAP_PATH) + 1),
              "Usage: " SENDTRAP_PATH " ");
    // This path need not exist, as it is just argv[0]. The type is two characters long, so the
    // message names its letter without the dash.
    r = run(with_triples({"n", "-q", "1"}), {}, "./bin/sendtrap");
    EXPECT_EQ(r.err, "./bin/sendtrap: invalid attribute type q \n");
}

// execve allows an empty argument vector (some kernels then pass an empty
// name, others none at all): still the usage text, never a crash.
TEST_F(SendtrapProcess, EmptyArgumentVectorStillGivesTheUsage) {
    // Calls run_process directly because run() puts an argv[0] in front of the arguments, and here
    // the vector has to be empty.
    ProcessResult r = run_process(
        SENDTRAP_PATH, {},
        {"LD_LIBRARY_PATH=" RECORDING_LIB_DIR, "NETMGT_RECORD=" + record_});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, 7), "Usage: ");
    EXPECT_NE(r.err.find(" <destination> <origin>"), std::string::npos);
    EXPECT_TRUE(calls().empty());
}

TEST_F(SendtrapProcess, FivePositionalArgumentsStartAndSendATrap) {
    ProcessResult r = run(kPositional);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{kStart, kSend}));
}

TEST_F(SendtrapProcess, IncompleteTriplesAreIgnored) {
    const std::string count = build("count", 5, 4, native_hex<int32_t>(3));
    struct Case {
        Args extra;
        std::vector<std::string> expected;
    };
    // One or two arguments left over after the last whole triple are dropped without a message.
    // That holds for "-Q" in the last row too: in a whole triple it would be an invalid type, but
    // here it goes unreported.
    const Case cases[] = {
        {{"a"}, {kStart, kSend}},
        {{"a", "-I"}, {kStart, kSend}},
        {{"count", "-I", "3", "b"}, {kStart, count, kSend}},
        {{"count", "-I", "3", "b", "-Q"}, {kStart, count, kSend}},
    };
    for (const Case& c : cases) {
        remove_tree(record_);
        ProcessResult r = run(with_triples(c.extra));
        EXPECT_EQ(r.status, 0) << c.extra.size() << " extra";
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(calls(), c.expected) << c.extra.size() << " extra";
    }
}

TEST_F(SendtrapProcess, AgentAndPriorityReachTheStart) {
    struct Case {
        std::string agent;
        std::string priority;
        std::string agent_passed;
        std::string code_passed;
    };
    // The agent is read as a leading number: "12abc" passes 12, "abc" passes 0, and a blank or a
    // sign before the digits is accepted. The priority depends on case in part: "low" gives 1 but
    // "Low" gives 3, while "MED" and "m" both give 2. An empty priority gives 1. The last two rows
    // are the ends of the signed 32-bit range.
    const Case cases[] = {
        {"100", "low", "100", "1"},
        {"abc", "MED", "0", "2"},
        {"12abc", "Low", "12", "3"},
        {" -5", "", "-5", "1"},
        {"+2147483647", "3", "2147483647", "3"},
        {"-2147483648", "m", "-2147483648", "2"},
    };
    for (const Case& c : cases) {
        remove_tree(record_);
        ProcessResult r = run({"d", "o", c.agent, "g", c.priority});
        EXPECT_EQ(r.status, 0);
        ASSERT_FALSE(calls().empty());
        EXPECT_EQ(calls()[0], "start " + x("o") + " " + c.agent_passed + " 0 " +
                                  x("g") + " " + x("d") + " 100101 10 " +
                                  c.code_passed + " 30 0")
            << "agent '" << c.agent << "' priority '" << c.priority << "'";
    }
}

TEST_F(SendtrapProcess, AgentBeyond32BitsIsRefusedBeforeTheStart) {
    for (const std::string agent :
         {"2147483648", "-2147483649", "99999999999"}) {
        remove_tree(record_);
        ProcessResult r = run({"d", "o", agent, "g", "low"});
        EXPECT_EQ(r.err,
                  "sendtrap: agent number \"" + agent + "\" is out of range\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(calls().empty());
    }
}

// Every type letter, its record and the value bytes, in one run; two pairs
// share a value slot and must each keep their own value.
TEST_F(SendtrapProcess, EveryTypeLetterFillsItsRecord) {
    // The address is expected in the order it is written, 10 first, while the arcs are 32-bit
    // numbers in the byte order of the machine, so the test holds on either kind.
    const uint8_t address[] = {10, 1, 2, 3};
    const uint32_t arcs[] = {1, 3, 6};
    // The type's first character is not checked: "xT" and "AU" work as -T and -U. Text that is no
    // number gives no error either, "abc" passing 0 and "12abc" passing 12, and an address that
    // cannot be read goes out as four ff bytes.
    ProcessResult r = run(with_triples({
        "addr",  "-A", "10.1.2.3",
        "cnt",   "-C", "4294967295",
        "enum",  "-E", "-7",
        "flt",   "-F", "2.5",
        "gau",   "-G", "12abc",
        "int",   "-I", "abc",
        "oid",   "-O", "1.3.6",
        "str",   "-S", "abc",
        "tt",    "xT", "360000",
        "unix",  "AU", "1700000000",
        "oct",   "-X", "0a:ff:1",
        "empty", "-S", "",
        "bad",   "-A", "not-an-address",
    }));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // A character string is passed with its closing zero byte, so "abc" has length 4 and the empty
    // string length 1. The object identifier takes four bytes an arc, 12 for 1.3.6. The octet
    // string takes one byte a component, and "1" becomes 01. The counter is compared unsigned
    // because 4294967295 does not fit an int32_t.
    const std::vector<std::string> expected = {
        kStart,
        build("addr", 19, 4, hex_of(address, 4)),
        build("cnt", 20, 4, native_hex<uint32_t>(4294967295u)),
        build("enum", 14, 4, native_hex<int32_t>(-7)),
        build("flt", 7, 4, native_hex<float>(2.5f)),
        build("gau", 21, 4, native_hex<int32_t>(12)),
        build("int", 5, 4, native_hex<int32_t>(0)),
        build("oid", 17, 12, hex_of(arcs, sizeof arcs)),
        build("str", 9, 4, hex_of(std::string("abc", 4))),
        build("tt", 22, 4, native_hex<int32_t>(360000)),
        build("unix", 13, 4, native_hex<int32_t>(1700000000)),
        build("oct", 16, 3, "0aff01"),
        build("empty", 9, 1, "00"),
        build("bad", 19, 4, "ffffffff"),
        kSend,
    };
    EXPECT_EQ(calls(), expected);
}

TEST_F(SendtrapProcess, NamesUpTo127CharactersPassWhole) {
    // 127 is the longest name accepted; OversizedInputIsRefusedAtItsTriple covers 128. At the
    // other end an empty name is no error and is recorded as a bare "x:".
    const std::string longest(127, 'n');
    ProcessResult r = run(with_triples({longest, "-I", "1", "", "-I", "2"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        calls(),
        (std::vector<std::string>{
            kStart, build(longest, 5, 4, native_hex<int32_t>(1)),
            "build x: 5 4 x:" + native_hex<int32_t>(2) + " status", kSend}));
}

TEST_F(SendtrapProcess, BadTypeArgumentsEndTheRunAfterEarlierTriples) {
    struct Case {
        std::string type;
        std::string message;
    };
    // A type of two characters is named by its second one, without the dash. Other lengths are
    // named whole, so "-AB" and "-" keep their dash and the empty type leaves two blanks in the
    // message. Letters count by case: "-a" is refused although -A exists.
    const Case cases[] = {
        {"-a", "sendtrap: invalid attribute type a \n"},
        {"-B", "sendtrap: invalid attribute type B \n"},
        {"-Y", "sendtrap: invalid attribute type Y \n"},
        {"-Z", "sendtrap: invalid attribute type Z \n"},
        {"-1", "sendtrap: invalid attribute type 1 \n"},
        {"-AB", "sendtrap: invalid attribute type -AB \n"},
        {"-", "sendtrap: invalid attribute type - \n"},
        {"", "sendtrap: invalid attribute type  \n"},
    };
    for (const Case& c : cases) {
        remove_tree(record_);
        // The good triples on either side show where the run stops: "first" is built before the
        // bad type is reached, "third" is not, and the trap already started is never sent.
        ProcessResult r = run(with_triples(
            {"first", "-I", "1", "second", c.type, "2", "third", "-I", "3"}));
        EXPECT_EQ(r.err, c.message) << "type '" << c.type << "'";
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(calls(),
                  (std::vector<std::string>{
                      kStart, build("first", 5, 4, native_hex<int32_t>(1))}))
            << "type '" << c.type << "'";
    }
}

// Input the fixed storage cannot hold, or a number beyond 32 bits, is
// refused at its triple's turn: never truncated, wrapped or overrun.
TEST_F(SendtrapProcess, OversizedInputIsRefusedAtItsTriple) {
    std::string arcs_513 = "1";
    for (int i = 1; i < 513; i++) {
        arcs_513 += ".1";
    }
    std::string octets_1025 = "1";
    for (int i = 1; i < 1025; i++) {
        octets_1025 += ":1";
    }
    const std::string name_128(128, 'n');
    const std::string digits_64(64, '1');
    struct Case {
        Args triple;
        std::string message;
    };
    // Components are counted from 1, so the long part after "1.3." is component 3. Its 64 digits
    // would also be out of range as a number, but the length is what gets reported. "100000000" in
    // the -X row is hexadecimal and equals 4294967296, the first value beyond 32 bits. 1e39
    // exceeds the largest float, about 3.4e38.
    const Case cases[] = {
        {{name_128, "-I", "1"},
         "sendtrap: attribute name longer than 127 characters: \"" + name_128 +
             "\"\n"},
        {{"v", "-C", "4294967296"},
         "sendtrap: attribute \"v\": value \"4294967296\" is out of range\n"},
        {{"v", "-I", "-2147483649"},
         "sendtrap: attribute \"v\": value \"-2147483649\" is out of range\n"},
        {{"v", "-U", "99999999999999999999999"},
         "sendtrap: attribute \"v\": value \"99999999999999999999999\" is out "
         "of range\n"},
        {{"v", "-F", "1e39"},
         "sendtrap: attribute \"v\": value \"1e39\" is out of range\n"},
        {{"v", "-O", "1.3." + digits_64},
         "sendtrap: attribute \"v\": component 3 is longer than 63 bytes\n"},
        {{"v", "-O", "1.4294967296"},
         "sendtrap: attribute \"v\": component 2 (\"4294967296\") is out of "
         "range\n"},
        {{"v", "-O", arcs_513},
         "sendtrap: attribute \"v\": more than 512 components\n"},
        {{"v", "-X", "ff:100000000"},
         "sendtrap: attribute \"v\": component 2 (\"100000000\") is out of "
         "range\n"},
        {{"v", "-X", octets_1025},
         "sendtrap: attribute \"v\": more than 1024 components\n"},
    };
    for (const Case& c : cases) {
        remove_tree(record_);
        Args triples = {"first", "-I", "1"};
        triples.insert(triples.end(), c.triple.begin(), c.triple.end());
        ProcessResult r = run(with_triples(triples));
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(calls(),
                  (std::vector<std::string>{
                      kStart, build("first", 5, 4, native_hex<int32_t>(1))}))
            << c.message;
    }
}

TEST_F(SendtrapProcess, ValuesAtTheLimitsAreAccepted) {
    std::string arcs_512 = "1";
    for (int i = 1; i < 512; i++) {
        arcs_512 += ".2";
    }
    std::string octets_1024 = "ff";
    for (int i = 1; i < 1024; i++) {
        octets_1024 += ":ff";
    }
    // 63 bytes of text but a small number: the zeros use up the length limit and the value is 7.
    const std::string digits_63 = std::string(62, '0') + "7";
    ProcessResult r =
        run(with_triples({"o", "-O", arcs_512, "x", "-X", octets_1024, "t",
                          "-O", digits_63, "f", "-F", "3.4e38"}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::vector<uint32_t> arcs(512, 2);
    arcs[0] = 1;
    const uint32_t seven = 7;
    // 512 arcs of four bytes are 2048 bytes. The octet string is 1024 bytes long, and its 2048 is
    // the count of hex digits, two a byte. 3.4e38 lies just below the largest float.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{
                  kStart, build("o", 17, 2048, hex_of(arcs.data(), 2048)),
                  build("x", 16, 1024, std::string(2048, 'f')),
                  build("t", 17, 4, hex_of(&seven, 4)),
                  build("f", 7, 4, native_hex<float>(3.4e38f)), kSend}));
}

// Input quoted in a message shows each byte below 0x20 and 0x7F as \xHH,
// so every message stays one line and cannot drive the terminal; other
// bytes, UTF-8 included, are shown as they are, and nothing is cut.
TEST_F(SendtrapProcess, QuotedInputIsShownOnOneLine) {
    const std::string first = build("first", 5, 4, native_hex<int32_t>(1));
    const std::vector<std::string> started = {kStart, first};
    // An agent is refused before the start, so the rows built with this expect no calls, and those
    // built with triple() expect started.
    const auto agent = [](const std::string& text) {
        return Args{"d", "o", text, "g", "low"};
    };
    const auto triple = [](const Args& t) {
        Args triples = {"first", "-I", "1"};
        triples.insert(triples.end(), t.begin(), t.end());
        return with_triples(triples);
    };
    std::string octets_1025 = "1";
    for (int i = 1; i < 1025; i++) {
        octets_1025 += ":1";
    }
    const std::string digits_64(64, '1');
    const std::string name_127_escapes(127, '\x01');
    std::string shown_127_escapes;
    for (int i = 0; i < 127; i++) {
        shown_127_escapes += "\\x01";
    }
    struct Case {
        Args args;
        std::string message;
        std::vector<std::string> calls;
    };
    // In the inputs \x1b is one byte; in the messages \\x1b is four printed characters, so
    // "\\x094294967296" is a shown tab followed by 4294967296. A \x escape takes in every hex
    // digit after it, so each must be followed by some other character or the end of the literal.
    // The rule for types holds here as well: "-\n" is named by its second character alone, "-I\n"
    // whole.
    const Case cases[] = {
        {agent("99999999999\nx"),
         "sendtrap: agent number \"99999999999\\x0ax\" is out of range\n",
         {}},
        {agent("99999999999\x1b[2J"),
         "sendtrap: agent number \"99999999999\\x1b[2J\" is out of range\n",
         {}},
        {agent("\t-99999999999\x7f"),
         "sendtrap: agent number \"\\x09-99999999999\\x7f\" is out of "
         "range\n",
         {}},
        {triple({"v", "-I\n", "1"}),
         "sendtrap: invalid attribute type -I\\x0a \n", started},
        {triple({"v", "\x1b[31m", "1"}),
         "sendtrap: invalid attribute type \\x1b[31m \n", started},
        {triple({"v", "\r", "1"}), "sendtrap: invalid attribute type \\x0d \n",
         started},
        {triple({"v", "-\n", "1"}), "sendtrap: invalid attribute type \\x0a \n",
         started},
        {triple({"v", "-\x1b", "1"}),
         "sendtrap: invalid attribute type \\x1b \n", started},
        {triple({"v", "-\r", "1"}), "sendtrap: invalid attribute type \\x0d \n",
         started},
        {triple({"v", "-\t", "1"}), "sendtrap: invalid attribute type \\x09 \n",
         started},
        {triple({"v", "-\x7f", "1"}),
         "sendtrap: invalid attribute type \\x7f \n", started},
        {triple({"v", "-\x01", "1"}),
         "sendtrap: invalid attribute type \\x01 \n", started},
        {triple({std::string(127, 'n') + "\n", "-I", "1"}),
         "sendtrap: attribute name longer than 127 characters: \"" +
             std::string(127, 'n') + "\\x0a\"\n",
         started},
        {triple({"\x1b]0;title\x07" + std::string(120, 'n'), "-I", "1"}),
         "sendtrap: attribute name longer than 127 characters: "
         "\"\\x1b]0;title\\x07" +
             std::string(120, 'n') + "\"\n",
         started},
        // A long name is shown whole, however many escapes it needs.
        {triple({name_127_escapes + "\x01", "-I", "1"}),
         "sendtrap: attribute name longer than 127 characters: \"" +
             shown_127_escapes + "\\x01\"\n",
         started},
        {triple({"v", "-I", "99999999999\n"}),
         "sendtrap: attribute \"v\": value \"99999999999\\x0a\" is out of "
         "range\n",
         started},
        {triple({"v", "-C", "\r4294967296"}),
         "sendtrap: attribute \"v\": value \"\\x0d4294967296\" is out of "
         "range\n",
         started},
        {triple({"v", "-F", "1e39\x1b[0m"}),
         "sendtrap: attribute \"v\": value \"1e39\\x1b[0m\" is out of range\n",
         started},
        {triple({"a\tb", "-U", "4294967296"}),
         "sendtrap: attribute \"a\\x09b\": value \"4294967296\" is out of "
         "range\n",
         started},
        // The longest name the record holds is shown whole, every byte escaped.
        {triple({name_127_escapes, "-I", "4294967296"}),
         "sendtrap: attribute \"" + shown_127_escapes +
             "\": value \"4294967296\" is out of range\n",
         started},
        // Printable input is shown as it stands, whatever its length.
        {triple({"v", "-I", std::string(100000, '9')}),
         "sendtrap: attribute \"v\": value \"" + std::string(100000, '9') +
             "\" is out of range\n",
         started},
        {triple({"v", "-O", "1.\t4294967296"}),
         "sendtrap: attribute \"v\": component 2 (\"\\x094294967296\") is out "
         "of range\n",
         started},
        {triple({"v", "-O", "1.3.4294967296\x7f"}),
         "sendtrap: attribute \"v\": component 3 (\"4294967296\\x7f\") is out "
         "of range\n",
         started},
        {triple({"v", "-X", "ff:\r100000000"}),
         "sendtrap: attribute \"v\": component 2 (\"\\x0d100000000\") is out "
         "of range\n",
         started},
        {triple({"v", "-X", "100000000\x01:1"}),
         "sendtrap: attribute \"v\": component 1 (\"100000000\\x01\") is out "
         "of range\n",
         started},
        {triple({"\x1b[1m", "-O", "1." + digits_64}),
         "sendtrap: attribute \"\\x1b[1m\": component 2 is longer than 63 "
         "bytes\n",
         started},
        {triple({"n\x7f", "-X", octets_1025}),
         "sendtrap: attribute \"n\\x7f\": more than 1024 components\n",
         started},
        // UTF-8 is shown as it is.
        {triple({"temp\xc3\xa9rature", "-I", "99999999999\xe2\x82\xac"}),
         "sendtrap: attribute \"temp\xc3\xa9rature\": value "
         "\"99999999999\xe2\x82\xac\" is out of range\n",
         started},
    };
    for (const Case& c : cases) {
        remove_tree(record_);
        ProcessResult r = run(c.args);
        EXPECT_EQ(r.err, c.message) << "stderr " << hex_of(r.err);
        // One newline in total, and the next check puts it at the end, so nothing in the input
        // broke the line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.message;
        EXPECT_TRUE(!r.err.empty() && r.err.back() == '\n') << c.message;
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(calls(), c.calls) << c.message;
    }
}

// One failure the recording library is told to make. fail goes into NETMGT_FAIL, where "build:2"
// means the second build call, and calls is the whole record expected of the run, the failing call
// included.
struct FailureCase {
    std::string fail;
    std::string message;
    std::vector<std::string> calls;
};

TEST_F(SendtrapProcess, LibraryFailuresEndTheRunWithTheirMessage) {
    const std::string first = build("first", 5, 4, native_hex<int32_t>(1));
    const std::string second = build("second", 5, 4, native_hex<int32_t>(2));
    // The failing call itself is recorded, then sperror, then nothing more. The start message
    // carries just the text, while the build message has the code 42 before it and a blank after
    // it.
    const FailureCase cases[] = {
        // The bad type in the third triple goes unreported: nothing after a
        // failure is looked at.
        {"start",
         "sendtrap: Can't start trap: no such host\n",
         {kStart, "sperror"}},
        {"build:2",
         "sendtrap: can't build report: 42 no such host \n",
         {kStart, first, second, "sperror"}},
        {"build:1",
         "sendtrap: can't build report: 42 no such host \n",
         {kStart, first, "sperror"}},
    };
    for (const FailureCase& c : cases) {
        remove_tree(record_);
        ProcessResult r = run(with_triples({"first", "-I", "1", "second", "-I",
                                            "2", "third", "-Q", "3"}),
                              {"NETMGT_FAIL=" + c.fail, "NETMGT_FAIL_CODE=42",
                               "NETMGT_FAIL_TEXT=no such host"});
        EXPECT_EQ(r.err, c.message) << c.fail;
        EXPECT_EQ(r.status, 1) << c.fail;
        EXPECT_EQ(calls(), c.calls) << c.fail;
    }
}

TEST_F(SendtrapProcess, SendFailureAfterEveryAttributeWasAppended) {
    // A negative code is shown with its sign. The send is recorded although it fails, which tells
    // this apart from a run that stops before sending.
    ProcessResult r = run(
        with_triples({"first", "-I", "1"}),
        {"NETMGT_FAIL=send", "NETMGT_FAIL_CODE=-3", "NETMGT_FAIL_TEXT=down"});
    EXPECT_EQ(r.err, "sendtrap: can't send trap : -3 down\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           kStart, build("first", 5, 4, native_hex<int32_t>(1)),
                           kSend, "sperror"}));
}

}  // namespace
