// The C++ header over a recording stand-in of the library: which values
// add() and bind() take (at compile time), the bytes and type codes they
// pass, a notification named by OID with its bindings, settings passed to
// open and start, move-only callbacks, a moved-from session, and callbacks
// and logs that throw without the exception crossing the library.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "netmgt.hpp"
#include "support/hex.h"
#include "support/process.h"

namespace {

using namespace std::chrono_literals;

// Whether add() and bind() compile with a value of type T.
template <typename T>
constexpr bool adds = requires(netmgt::Notification n, T v) {
    // Nothing here runs. The expression asks whether the call compiles, and a type with no
    // matching or an ambiguous overload gives false instead of a build error.
    n.add("x", v);
};
template <typename T>
constexpr bool binds = requires(netmgt::Notification n, T v) {
    // The braced list also checks that an OID can be written in place as the binding's name.
    n.bind({1, 3, 6, 1}, v);
};

// Plain signed integers of at most 32 bits, floats and text need no name.
static_assert(adds<int> && adds<short> && adds<int32_t> && adds<int16_t>);
static_assert(adds<float> && adds<double>);
static_assert(adds<const char*> && adds<std::string> && adds<std::string_view>);
// bool, characters, unsigned and 64-bit integers name their type.
static_assert(!adds<bool>);
static_assert(!adds<char> && !adds<signed char> && !adds<unsigned char> &&
              !adds<char8_t> && !adds<wchar_t> && !adds<int8_t>);
static_assert(!adds<unsigned> && !adds<uint16_t> && !adds<uint32_t> &&
              !adds<uint64_t> && !adds<size_t>);
// Both are listed because int64_t may be long, a type distinct from long long even where the two
// have the same size.
static_assert(!adds<int64_t> && !adds<long long>);
// Every named type.
static_assert(adds<netmgt::Integer> && adds<netmgt::Enumeration> &&
              adds<netmgt::Counter> && adds<netmgt::Counter64> &&
              adds<netmgt::Gauge> && adds<netmgt::TimeTicks> &&
              adds<netmgt::UnixTime> && adds<netmgt::Ipv4> &&
              adds<netmgt::Octets> && adds<netmgt::ObjectId>);
// bind() takes exactly what add() takes.
static_assert(binds<int> && binds<netmgt::Counter64> && binds<double> &&
              !binds<bool> && !binds<unsigned> && !binds<int64_t> &&
              !binds<char>);
// A callback may be move-only; a Session is.
struct MoveOnlyCallback {
    // The unique_ptr is what removes the copy constructor from this type.
    std::unique_ptr<int> held;
    void operator()(const netmgt::Result&) const {}
};
// std::function would refuse this type, since it needs a copyable target; Done must not have that
// limit.
static_assert(std::is_constructible_v<netmgt::Session::Done, MoveOnlyCallback>);
// Guards the check above, which would prove nothing if the type became copyable.
static_assert(!std::is_copy_constructible_v<MoveOnlyCallback>);
static_assert(!std::is_copy_constructible_v<netmgt::Session>);

// One recorded call: its words.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t at = 0;
    // The bound includes line.size(), so a trailing space yields a last empty word. Two spaces in
    // a row yield an empty word between them, and an empty line yields one empty word; positions
    // therefore stay fixed when a field is empty.
    while (at <= line.size()) {
        const size_t end = line.find(' ', at);
        out.push_back(line.substr(
            at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return out;
}

// The recording's form of bytes: "x:" and their hex.
std::string recorded(const std::string& text) { return "x:" + hex_of(text); }

// Gives the bytes as they lie in memory, in the host's order: int32_t 3 is x:03000000 on a
// little-endian machine. The wrapper's bytes come from the same machine, so the comparison holds
// in either order. T must have the exact width expected, hence the casts at the callers.
template <typename T>
std::string hex_value(T v) {
    return "x:" + hex_of(&v, sizeof v);
}

// Gives each test its own directory and record file. The environment variable must be set before a
// session is opened, which SetUp ensures by running ahead of the test body. NETMGT_FAIL is cleared
// on both sides so that no value leaks in from the caller or into the next test.
class CppWrapper : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        record_ = dir_ + "/record";
        setenv("NETMGT_RECORD", record_.c_str(), 1);
        unsetenv("NETMGT_FAIL");
    }
    void TearDown() override {
        unsetenv("NETMGT_RECORD");
        unsetenv("NETMGT_FAIL");
        remove_tree(dir_);
    }

    // The recorded calls, one a line.
    std::vector<std::string> calls() const {
        // The file is read afresh on each call, so calls made since the last look are seen. A file
        // that does not exist gives an empty list.
        std::ifstream in(record_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // The first recorded call that begins with name.
    std::string call(const std::string& name) const {
        for (const std::string& line : calls()) {
            // The added space keeps a name from matching a longer one: "session_open" does not
            // find "session_open_with". Starting rfind at 0 tests the beginning of the line alone.
            if (line.rfind(name + " ", 0) == 0) {
                return line;
            }
        }
        // Empty also means "never recorded", which a test below relies on to show that nothing was
        // sent.
        return "";
    }

    std::string dir_;
    std::string record_;
};

TEST_F(CppWrapper, EachValuePassesItsTypeCodeAndBytes) {
    struct Case {
        const char* what;
        netmgt::Notification n;
        int32_t type;
        std::string bytes;
    };
    const uint8_t octets[] = {0, 1, 0xFF};
    std::vector<Case> cases;
    // Taking the value by copy lets an array decay, so "ab" arrives as const char*, while a short
    // stays a short and reaches its own conversion.
    const auto one = [](auto value) {
        netmgt::Notification n("o", 1, "g", 2);
        n.add("v", value);
        return n;
    };
    cases.push_back({"int", one(3), NETMGT_INTEGER, hex_value(int32_t{3})});
    // A short is widened to four bytes with its sign kept, so the expected bytes are those of
    // int32_t -7.
    cases.push_back(
        {"short", one(short{-7}), NETMGT_INTEGER, hex_value(int32_t{-7})});
    // A double is narrowed to a four-byte float; 2.5 is exact in both, so the bytes can be
    // compared.
    cases.push_back({"double", one(2.5), NETMGT_FLOAT, hex_value(2.5F)});
    cases.push_back({"float", one(0.25F), NETMGT_FLOAT, hex_value(0.25F)});
    cases.push_back({"Counter", one(netmgt::Counter{4000000000U}),
                     NETMGT_COUNTER, hex_value(uint32_t{4000000000U})});
    cases.push_back(
        {"Counter64", one(netmgt::Counter64{18446744073709551615ULL}),
         NETMGT_COUNTER64, hex_value(uint64_t{18446744073709551615ULL})});
    cases.push_back(
        {"Gauge", one(netmgt::Gauge{9}), NETMGT_GAUGE, hex_value(uint32_t{9})});
    cases.push_back({"TimeTicks", one(netmgt::TimeTicks{100}), NETMGT_TIMETICKS,
                     hex_value(uint32_t{100})});
    cases.push_back({"Enumeration", one(netmgt::Enumeration{2}),
                     NETMGT_ENUMERATION, hex_value(int32_t{2})});
    cases.push_back({"Ipv4", one(netmgt::Ipv4{{192, 0, 2, 1}}),
                     NETMGT_IP_ADDRESS, "x:c0000201"});
    // The leading zero byte shows that the length is passed along and not found by looking for a
    // terminator.
    cases.push_back({"Octets", one(netmgt::Octets{octets}), NETMGT_OCTET_STRING,
                     "x:0001ff"});
    // Text includes its terminating zero in the bytes and the length: "ab" is three bytes.
    cases.push_back({"text", one("ab"), NETMGT_STRING, "x:616200"});
    // Each arc takes four bytes, so two arcs make eight. substr(2) drops the second "x:" before
    // joining.
    cases.push_back(
        {"ObjectId", one(netmgt::ObjectId{1, 3}), NETMGT_OBJECT_ID,
         hex_value(uint32_t{1}) + hex_value(uint32_t{3}).substr(2)});
    auto s = netmgt::Session::open("noc");
    ASSERT_TRUE(s) << s.error().text();
    for (const Case& c : cases) {
        // call() returns the first match, so without removing the record each case would be
        // compared with the first one's line.
        unlink(record_.c_str());
        ASSERT_TRUE(s.send(c.n)) << c.what;
        const std::string line = call("session_send");
        // The length is worked out from the hex: "x:616200" has 8 characters, less 2 for the
        // prefix, halved, gives 3 bytes. The brackets around it make sure that this is the sole
        // attribute.
        const std::string want = "attributes=[" + recorded("v") + " " +
                                 std::to_string(c.type) + " " +
                                 std::to_string((c.bytes.size() - 2) / 2) +
                                 " " + c.bytes + "]";
        EXPECT_NE(line.find(want), std::string::npos) << c.what << ": " << line;
    }
}

TEST_F(CppWrapper, ANotificationByOidCarriesItsBindingsInOrderAndNoOrigin) {
    auto down = netmgt::Notification::of({1, 3, 6, 1, 6, 3, 1, 1, 5, 3});
    down.bind({1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 2}, 2)
        .bind({1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 6, 2},
              netmgt::Counter64{1ULL << 40})
        .add("note", "flap");
    auto s = netmgt::Session::open("noc");
    ASSERT_TRUE(s.send(down));
    const std::vector<std::string> w = words(call("session_send"));
    // Stops before the indexing below could run past a short line; a send that was not recorded
    // splits into a single empty word.
    ASSERT_GE(w.size(), 9U);
    EXPECT_EQ(w[1], "size=" + std::to_string(sizeof(NetmgtNotification)));
    EXPECT_EQ(w[2], "origin=null");
    EXPECT_EQ(w[4], "group=null");
    EXPECT_EQ(w[5], "priority=0");
    EXPECT_EQ(w[6], "oid=" + recorded("1.3.6.1.6.3.1.1.5.3"));
    // Names are recorded as dotted text, and the 4 and 8 after the type codes are byte lengths.
    // One string spans both bindings, so their order is checked too.
    const std::string line = call("session_send");
    const std::string bindings =
        "bindings=[" + recorded("1.3.6.1.2.1.2.2.1.1.2") + " " +
        std::to_string(NETMGT_INTEGER) + " 4 " + hex_value(int32_t{2}) + "," +
        recorded("1.3.6.1.2.1.31.1.1.1.6.2") + " " +
        std::to_string(NETMGT_COUNTER64) + " 8 " +
        hex_value(uint64_t{1ULL << 40}) + "]";
    EXPECT_NE(line.find(bindings), std::string::npos) << line;
    // The attribute must open its own list, which shows that add() after bind() does not mix the
    // two.
    EXPECT_NE(line.find("attributes=[" + recorded("note")), std::string::npos)
        << line;
    // A trap with origin and group passes no OID and no bindings.
    unlink(record_.c_str());
    ASSERT_TRUE(s.send(netmgt::Notification("o", 1, "g", 2)));
    // The spaces on both sides make this match a whole word and not part of another field.
    EXPECT_NE(call("session_send").find(" oid=null "), std::string::npos);
    EXPECT_NE(call("session_send").find(" bindings=[]"), std::string::npos);
}

TEST_F(CppWrapper, ABindingNameTooLongForTheCViewIsRefusedNamingItsPosition) {
    // Written with dots this name has 641 characters: 2 digits for 1 and 3, 58 arcs of 10 digits
    // and 59 dots, far over the limit of 127.
    std::vector<uint32_t> arcs(60, 4000000000U);
    arcs[0] = 1;
    arcs[1] = 3;
    auto n = netmgt::Notification::of({1, 3, 6, 1, 4, 1, 9});
    // The first binding is a good one, so the position reported has to be counted: 2 is the second
    // binding, counting from one.
    n.bind({1, 3, 6, 1, 2, 1, 1, 5, 0}, "name").bind(netmgt::ObjectId(arcs), 1);
    auto s = netmgt::Session::open("noc");
    const netmgt::Result r = s.send(n);
    EXPECT_EQ(r.code(), NETMGT_ERR_NAME);
    EXPECT_EQ(r.attribute(), 2);
    EXPECT_EQ(r.text(), "binding 2: name longer than 127 bytes");
    // The refusal happens in the wrapper, before the library's send is reached.
    EXPECT_EQ(call("session_send"), "");
}

TEST_F(CppWrapper, SettingsGoToOpenWithAndStartAsNullTerminatedArrays) {
    {
        // The timeout is split into seconds and microseconds: 1500ms must be recorded as "1
        // 500000", and the 2s below as "2 0".
        auto s = netmgt::Session::open(
            "noc", {{"notify", "inform"}, {"retries", "2"}}, 1500ms);
        EXPECT_TRUE(s);
    }
    {
        auto s = netmgt::Session::start("noc", {{"config", ""}}, 2s);
        EXPECT_TRUE(s);
    }
    const std::string noc = recorded("noc");
    // The closing bracket follows the second setting directly, so the array must end there with no
    // extra entry.
    EXPECT_EQ(call("session_open_with"),
              "session_open_with " + noc + " [" + recorded("notify") + "=" +
                  recorded("inform") + "," + recorded("retries") + "=" +
                  recorded("2") + "] 1 500000");
    EXPECT_EQ(call("session_start"),
              "session_start " + noc + " [" + recorded("config") + "=x:] 2 0");
}

TEST_F(CppWrapper, AMoveOnlyCallbackIsCalledOnceAndFreed) {
    auto s = netmgt::Session::open("noc");
    // Moving this into the lambda makes the lambda move-only. The shared_ptr captured beside it
    // serves another purpose: the weak_ptr can watch it to learn when the callback is destroyed.
    auto owned = std::make_unique<int>(41);
    std::weak_ptr<int> alive;
    int calls = 0;
    {
        // This local owner ends with the block, leaving the callback's copy as the one thing that
        // keeps the object alive.
        auto shared = std::make_shared<int>(0);
        alive = shared;
        const netmgt::Result posted =
            s.post(netmgt::Notification("o", 1, "g", 2), 1s,
                   [owned = std::move(owned), shared,
                    &calls](const netmgt::Result& r) {
                       EXPECT_TRUE(r);
                       // Shows that the captured value survived the moves into the session.
                       EXPECT_EQ(*owned, 41);
                       calls++;
                   });
        EXPECT_TRUE(posted) << posted.text();
    }
    EXPECT_FALSE(alive.expired()) << "the callback holds what it captured";
    // process() returns the number of callbacks it called.
    EXPECT_EQ(s.process(), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(alive.expired()) << "the callback is freed once called";
}

TEST_F(CppWrapper, AMovedFromSessionSaysItIsNotOpen) {
    auto s = netmgt::Session::open("noc");
    netmgt::Session t = std::move(s);
    EXPECT_FALSE(s);  // NOLINT: the moved-from state is what is tested
    // The moved-from session must answer with an error Result and not pass an empty handle on to
    // the library.
    const netmgt::Result sent = s.send(netmgt::Notification("o", 1, "g", 2));
    EXPECT_EQ(sent.code(), NETMGT_ERR_CLOSED);
    EXPECT_EQ(sent.text(), "the session is not open (it was moved from)");
    EXPECT_EQ(s.error().text(), sent.text());
    // The refusal comes back from post() itself, with the same text as send().
    EXPECT_EQ(s.post(netmgt::Notification("o", 1, "g", 2), 1s,
                     [](const netmgt::Result&) {})
                  .text(),
              sent.text());
    // The handle went to t, which must still work after the failed calls on s.
    EXPECT_TRUE(t.send(netmgt::Notification("o", 1, "g", 2)));
}

TEST_F(CppWrapper, WhatACallbackOrTheLogThrowsComesBackFromTheProgramsOwnCall) {
    auto s = netmgt::Session::open("noc");
    int later = 0;
    ASSERT_TRUE(s.post(netmgt::Notification("o", 1, "g", 2), 1s,
                       [](const netmgt::Result&) {
                           throw std::runtime_error("from callback");
                       }));
    // Queued behind the throwing callback, to show that one exception does not cost the others
    // their turn.
    ASSERT_TRUE(s.post(netmgt::Notification("o", 1, "g", 2), 1s,
                       [&later](const netmgt::Result&) { later++; }));
    EXPECT_THROW(
        {
            try {
                s.process();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "from callback");
                // EXPECT_THROW sees the type alone, so the text is checked here and the exception
                // is thrown on for it to catch.
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(later, 1) << "the callbacks after it are still called";
    // Nothing is left to call, and the exception must not be kept and raised a second time.
    EXPECT_EQ(s.process(), 0) << "thrown once";

    std::vector<std::string> lines;
    // The line is stored before the throw, so the record shows that the log was called even though
    // send() then throws. The view is copied into a string to outlast the call.
    s.set_log([&lines](int level, std::string_view line) {
        lines.emplace_back(std::to_string(level) + " " + std::string(line));
        throw std::logic_error("from log");
    });
    // The cast discards the Result on purpose; the exception is what matters here.
    EXPECT_THROW(
        static_cast<void>(s.send(netmgt::Notification("o", 1, "g", 2))),
        std::logic_error);
    EXPECT_EQ(lines, std::vector<std::string>{"1 recorded session_send"});
    // An empty function removes the log, which must reach the library as a null callback so that
    // it stops calling.
    s.set_log({});
    // This local hides the helper function of the same name for the rest of the test.
    const std::vector<std::string> recorded = calls();
    EXPECT_NE(
        std::find(recorded.begin(), recorded.end(), "session_set_log null"),
        recorded.end());
}

TEST_F(CppWrapper, ACallbackThatThrowsWhileTheSessionClosesIsDropped) {
    // Declared outside the block because the callback writes to it while the session is being
    // destroyed.
    int calls = 0;
    {
        auto s = netmgt::Session::open("noc");
        // process() is never called, so the callback is still pending when the block ends and gets
        // its one call from the closing session, with NETMGT_ERR_CLOSED.
        ASSERT_TRUE(s.post(netmgt::Notification("o", 1, "g", 2), 1s,
                           [&calls](const netmgt::Result& r) {
                               calls++;
                               EXPECT_EQ(r.code(), NETMGT_ERR_CLOSED);
                               throw std::runtime_error("while closing");
                           }));
    }
    // Reaching this line is part of the test: an exception leaving a destructor, noexcept by
    // default, would end the program.
    EXPECT_EQ(calls, 1);
}

}  // namespace
