// Delivery as the configuration file asks for it, through the real library:
// sendtrap as a process with NETMGT_CONFIG naming a file the test writes,
// and receivers that are UDP sockets of the test on loopback ports, each
// served by a thread that records what arrives and answers as the test
// says.  Informs that are lost, unanswered, refused or answered wrongly;
// several receivers; the community, enterprise and SNMPv1 settings.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/hex.h"
#include "support/process.h"
#include "support/snmp_decode.h"
#include "support/udp_peers.h"

namespace {

using Args = std::vector<std::string>;

// The enterprise expected wherever a test's configuration names none. The trap's own OID is this
// plus ".0." and the trap number, the origin, group and severity objects sit under ".1", and the
// attributes given on the command line under ".2.1".
const std::string kE = "1.3.6.1.4.1.8072.9999.9999";

// The BER content of an OBJECT IDENTIFIER, in hex, as Binding::value has it.
std::string oid_hex(const std::string& dotted) {
    // The text must hold at least two arcs, because the first two are packed into one
    // subidentifier below. A text without a dot would make arcs[1] read past the end.
    std::vector<uint32_t> arcs;
    size_t from = 0;
    for (;;) {
        const size_t dot = dotted.find('.', from);
        // On the last arc dot is npos, so the length passed to substr is a huge number, which
        // substr cuts to what is left of the text.
        arcs.push_back(
            static_cast<uint32_t>(std::stoul(dotted.substr(from, dot - from))));
        if (dot == std::string::npos) {
            break;
        }
        from = dot + 1;
    }
    Bytes out;
    // BER joins the first two arcs as 40 times the first plus the second, so 1.3 becomes 43, the
    // byte 2b that starts each OID value here.
    std::vector<uint32_t> subids = {arcs[0] * 40 + arcs[1]};
    subids.insert(subids.end(), arcs.begin() + 2, arcs.end());
    // Each subidentifier is written in groups of 7 bits, highest group first, and all but the last
    // byte have the top bit set. For 8072 the low group is 8 and the rest is 63, which goes in
    // front as 0x80 | 63, giving bf 08. A value below 128 skips the inner loop and stays one byte.
    for (uint32_t v : subids) {
        Bytes groups = {static_cast<uint8_t>(v & 0x7F)};
        for (v >>= 7; v > 0; v >>= 7) {
            groups.insert(groups.begin(),
                          static_cast<uint8_t>(0x80 | (v & 0x7F)));
        }
        out.insert(out.end(), groups.begin(), groups.end());
    }
    return hex_of(out);
}

// Keeps the order of the bindings, since the tests compare the whole list and so check order and
// count as well as the names.
std::vector<std::string> names_of(const DecodedTrap& m) {
    std::vector<std::string> names;
    for (const Binding& b : m.bindings) {
        names.push_back(b.name);
    }
    return names;
}

// One run of sendtrap and its wall-clock time. The seconds include starting the process and
// reading the configuration, so they are a little more than the time the library itself reports.
struct Timed {
    ProcessResult result;
    double seconds;
};

class Delivery : public ::testing::Test {
protected:
    // Each test gets a directory of its own, so the numbered file names below cannot meet those of
    // another test.
    void SetUp() override { dir_ = make_temp_dir(); }
    void TearDown() override { remove_tree(dir_); }

    // Writes the configuration file (mode 0600 unless given).
    std::string config(const std::string& text, mode_t mode = 0600) {
        // The counter gives each call a new name, so a test can hold several configurations at
        // once, as BadConfigurationFailsTheStartAndSendsNothing does.
        const std::string path =
            dir_ + "/netmgt-" + std::to_string(++files_) + ".conf";
        // The stream is a temporary that is closed at the end of this statement, so the text is on
        // file before the mode changes. The explicit chmod sets the exact mode whatever the umask
        // is, which matters because a file holding a community is refused when any user may read
        // it.
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }

    // Runs sendtrap with the file at config_path; every run is bounded.
    Timed sendtrap(const std::string& config_path, const Args& args,
                   const Args& env = {}, int timeout_ms = 10000) {
        Args argv = {"sendtrap"};
        argv.insert(argv.end(), args.begin(), args.end());
        // RES_OPTIONS keeps the system resolver to one try of one second, so a name look-up cannot
        // use up the time a test measures. The caller's variables are added after these two.
        Args environment = {"NETMGT_CONFIG=" + config_path,
                            "RES_OPTIONS=timeout:1 attempts:1"};
        environment.insert(environment.end(), env.begin(), env.end());
        const long long start = now_ms();
        // The time is filled in after the process has ended. If the process is still running at
        // timeout_ms, the check on exited below reports it.
        Timed run{run_process(SENDTRAP_PATH, argv, environment, timeout_ms), 0};
        run.seconds = static_cast<double>(now_ms() - start) / 1000.0;
        // EXPECT is used here because the function returns a value, and gtest's ASSERT macros only
        // work in functions returning void. The caller therefore still gets the run after a
        // failure and goes on with its own checks.
        EXPECT_TRUE(run.result.exited) << "sendtrap was killed or timed out";
        EXPECT_EQ(run.result.out, "");
        return run;
    }

    std::string dir_;
    int files_ = 0;
};

// What follows the destination on the command line: origin, trap number, group, severity, and then
// attributes as name, type option and value. The tests look for these again as the objects .1.1.0,
// .1.2.0 and .1.3.0, the 100 in the trap's OID, and the binding for "int".
const Args kTrap = {"10.0.0.7", "100", "grp", "medium", "int", "-I", "3"};

Args trap_to(const std::string& destination, const Args& rest = kTrap) {
    Args args = {destination};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

// Builds one destination block that asks for informs. The settings are appended as they are, so
// they must be whole indented lines, each ending in a newline.
std::string inform_block(const std::string& name,
                         const std::vector<std::string>& addresses,
                         const std::string& settings) {
    std::string text = "destination " + name + "\n    notify inform\n";
    for (const std::string& a : addresses) {
        text += "    address " + a + "\n";
    }
    return text + settings;
}

// What the library says to check when an SNMPv2c inform goes unanswered.
const std::string kCommunityHint =
    " (if it is up, check that its access rules take this community: "
    "snmptrapd needs authCommunity log)";

// "… after N attempts in S.T s" and then tail: N and the seconds, or -1
// when the text does not match exactly.
std::pair<int, double> unacknowledged(const std::string& err,
                                      const std::string& address,
                                      const std::string& tail = kCommunityHint +
                                                                "\n") {
    // The 14 is the code the tests expect for an inform that failed, whether by silence, refusal
    // or an error-status. A trap the kernel would not send is expected with 11 instead.
    const std::string head =
        "sendtrap: can't send trap : 14 no acknowledgement from " + address +
        " after ";
    if (err.compare(0, head.size(), head) != 0) {
        return {-1, -1};
    }
    // N, " attempt" or " attempts", " in ", seconds with one decimal, " s".
    const char* p = err.c_str() + head.size();
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    // strtol skips leading blanks and takes a sign, so the first character is checked too; without
    // that, "-3" or a second space would pass as a count.
    if (end == p || *p < '0' || *p > '9') {
        return {-1, -1};
    }
    std::string rest(end);
    // Both forms are taken whatever the count is, so a wrong plural is not noticed here.
    // SilentReceiverFailsAfterTimeoutTimesCopies checks the wording itself.
    const std::string plural = " attempts in ";
    const std::string singular = " attempt in ";
    if (rest.rfind(plural, 0) == 0) {
        rest.erase(0, plural.size());
    } else if (rest.rfind(singular, 0) == 0) {
        rest.erase(0, singular.size());
    } else {
        return {-1, -1};
    }
    const size_t dot = rest.find('.');
    // The seconds must be digits, a dot and exactly one digit, followed by " s" and the tail to
    // the very end. With "0.6 s" and the tail, dot is 1, the digit is at 2 and the comparison
    // starts at 3. The size is tested before the digit is read, so a text ending at the dot is
    // turned down without reading beyond it.
    if (dot == 0 || dot == std::string::npos ||
        rest.find_first_not_of("0123456789") != dot || rest.size() < dot + 2 ||
        rest[dot + 1] < '0' || rest[dot + 1] > '9' ||
        rest.substr(dot + 2) != " s" + tail) {
        return {-1, -1};
    }
    return {static_cast<int>(n), std::stod(rest.substr(0, dot + 2))};
}

// The inform gets through a network that loses the first copies of each
// request, as long as one copy within the retries does; every copy is the
// same message.
TEST_F(Delivery, LossyRelayDropsTheFirstCopiesAndTheInformStillArrives) {
    struct Case {
        int drop;
        int status;
        size_t copies;  // that left sendtrap
    };
    // With 5 retries there are at most 6 copies. Dropping 2 lets the third through, dropping 5
    // lets the very last through, and dropping 6 loses them all, so the run must fail.
    for (const Case& c : {Case{2, 0, 3}, Case{5, 0, 6}, Case{6, 1, 6}}) {
        SCOPED_TRACE("dropping " + std::to_string(c.drop));
        Receiver receiver(acknowledge);
        LossyRelay relay(receiver.port(), c.drop);
        const std::string file =
            config(inform_block("relayed", {"127.0.0.1:" + relay.port()},
                                "    timeout 0.1\n    retries 5\n"));
        const Timed run = sendtrap(file, trap_to("relayed"));
        EXPECT_EQ(run.result.status, c.status) << run.result.err;
        // The relay groups what it saw by request-id. A single entry means that the copies were
        // resends of one inform and not new requests.
        const auto copies = relay.copies();
        ASSERT_EQ(copies.size(), 1u) << "one request-id";
        const std::vector<Bytes>& sent = copies.begin()->second;
        EXPECT_EQ(sent.size(), c.copies);
        for (const Bytes& copy : sent) {
            EXPECT_EQ(hex_of(copy), hex_of(sent[0]));
        }
        const std::vector<Arrival> arrived = receiver.arrivals();
        if (c.status == 0) {
            EXPECT_EQ(run.result.err, "");
            ASSERT_EQ(arrived.size(), 1u);
            ASSERT_TRUE(arrived[0].message);
            const DecodedTrap& m = *arrived[0].message;
            EXPECT_EQ(m.pdu_tag, kInform);
            EXPECT_EQ(m.request_id, copies.begin()->first);
            EXPECT_EQ(m.community, "public");
            // The order is sysUpTime, snmpTrapOID, origin, group, severity, snmpTrapAddress and
            // then the attribute. The attribute's index is its name as a length and character
            // codes, so "int" ends the OID with 3.105.110.116.
            EXPECT_EQ(
                names_of(m),
                (std::vector<std::string>{
                    "1.3.6.1.2.1.1.3.0", "1.3.6.1.6.3.1.1.4.1.0", kE + ".1.1.0",
                    kE + ".1.2.0", kE + ".1.3.0", "1.3.6.1.6.3.18.1.3.0",
                    kE + ".2.1.5.3.105.110.116"}));
            // The second binding is snmpTrapOID; its value is the enterprise, a 0 and the trap
            // number 100 from kTrap.
            EXPECT_EQ(m.bindings[1].value, oid_hex(kE + ".0.100"));
            // Each lost copy costs one full timeout of 0.1 s before the next is sent, so two drops
            // take at least 0.2 s and five at least 0.5 s.
            EXPECT_GE(run.seconds, 0.1 * c.drop);
        } else {
            EXPECT_TRUE(arrived.empty());
            EXPECT_EQ(
                unacknowledged(run.result.err, "127.0.0.1:" + relay.port())
                    .first,
                6)
                << run.result.err;
        }
    }
}

TEST_F(Delivery, SilentReceiverFailsAfterTimeoutTimesCopies) {
    struct Case {
        std::string settings;
        int attempts;
        double seconds;
    };
    // The expected time is the timeout multiplied by the copies, where copies are the retries plus
    // one: 0.2 s times 3 is 0.6 s, and 0.3 s times 1 is 0.3 s. The last copy is thus given its
    // full timeout as well.
    for (const Case& c : {Case{"    timeout 0.2\n    retries 2\n", 3, 0.6},
                          Case{"    timeout 0.3\n    retries 0\n", 1, 0.3}}) {
        Receiver silent;
        const std::string file =
            config(inform_block("noc", {silent.address()}, c.settings));
        const Timed run = sendtrap(file, trap_to("noc"));
        EXPECT_EQ(run.result.status, 1);
        const auto [attempts, seconds] =
            unacknowledged(run.result.err, silent.address());
        EXPECT_EQ(attempts, c.attempts) << run.result.err;
        // One attempt must be worded in the singular, which the parser above does not insist on.
        EXPECT_NE(run.result.err.find(c.attempts == 1 ? " 1 attempt in "
                                                      : " attempts in "),
                  std::string::npos)
            << run.result.err;
        // Both the time in the message and the time measured outside have a lower bound, since
        // giving up early would be wrong. The measured one has the wider upper bound because it
        // also covers starting and ending the process.
        EXPECT_GE(seconds, c.seconds);
        EXPECT_LE(seconds, c.seconds + 0.4);
        EXPECT_GE(run.seconds, c.seconds);
        EXPECT_LT(run.seconds, c.seconds + 1.4);
        const std::vector<Arrival> copies = silent.arrivals();
        ASSERT_EQ(copies.size(), static_cast<size_t>(c.attempts));
        for (size_t i = 0; i < copies.size(); i++) {
            ASSERT_TRUE(copies[i].message);
            EXPECT_EQ(copies[i].message->request_id,
                      copies[0].message->request_id);
            EXPECT_EQ(hex_of(copies[i].bytes), hex_of(copies[0].bytes));
        }
        // Copies are 200 ms apart as sent; arrival times here carry the
        // scheduling delays of a loaded machine, so the span is checked,
        // with room for one late arrival.
        EXPECT_GE(copies.back().at_ms - copies.front().at_ms,
                  200 * static_cast<long long>(copies.size() - 1) - 100);
    }
}

// Whatever timeout and retries say, the send ends at the report time-out
// the program hands the library (30 s), between two copies.
TEST_F(Delivery, ReportTimeOutCapsTheWholeSend) {
    // A timeout of 7 s and 5 retries would take 42 s. Copies leave at 0, 7, 14, 21 and 28 s, and
    // the sixth would be due at 35 s, after the 30 s are over, so five attempts are expected.
    Receiver silent;
    const std::string file = config(inform_block(
        "slow", {silent.address()}, "    timeout 7\n    retries 5\n"));
    // The process limit is raised to 45 s because the default of 10 s would kill sendtrap long
    // before it reaches its own limit.
    const Timed run = sendtrap(file, trap_to("slow"), {}, 45000);
    EXPECT_EQ(run.result.status, 1);
    const auto [attempts, seconds] =
        unacknowledged(run.result.err, silent.address());
    EXPECT_EQ(attempts, 5) << run.result.err;
    EXPECT_GE(seconds, 29.9);
    EXPECT_LE(seconds, 30.5);
    EXPECT_GE(run.seconds, 29.9);
    EXPECT_LT(run.seconds, 32.0);
    EXPECT_EQ(silent.arrivals().size(), 5u);
}

TEST_F(Delivery, ClosedPortIsRefusedAtOnce) {
    for (int family : {AF_INET, AF_INET6}) {
        uint16_t port = 0;
        // Binding a socket finds a port that is free and closing it leaves nobody listening there,
        // so the kernel answers a datagram to it with port unreachable.
        close(bound_socket(family, &port));
        const std::string address =
            (family == AF_INET ? "127.0.0.1:" : "[::1]:") +
            std::to_string(port);
        const std::string file = config(inform_block(
            "closed", {address}, "    timeout 5\n    retries 5\n"));
        const Timed run = sendtrap(file, trap_to("closed"));
        EXPECT_EQ(run.result.err, "sendtrap: can't send trap : 14 " + address +
                                      " refused the inform (port "
                                      "unreachable)\n");
        EXPECT_EQ(run.result.status, 1);
        // The first timeout is 5 s, so ending within half a second shows that the refusal itself
        // ended the send, without waiting or sending again.
        EXPECT_LT(run.seconds, 0.5);
    }
}

TEST_F(Delivery, ErrorStatusInTheResponseIsAFailureNamingIt) {
    struct Case {
        int64_t status;
        std::string name;
    };
    // The first two are error-status values with a name in SNMP, and 99 has none. The number must
    // be shown in each case, so that an unknown status can still be told from the message.
    for (const Case& c :
         {Case{5, "5 (genErr)"}, Case{16, "16 (authorizationError)"},
          Case{99, "99 (unknown)"}}) {
        Receiver refusing([&](Receiver* r, const Arrival& a, int) {
            r->send_to(a, response_to(*a.message, c.status));
        });
        const std::string file = config(inform_block(
            "noc", {refusing.address()}, "    timeout 5\n    retries 5\n"));
        const Timed run = sendtrap(file, trap_to("noc"));
        EXPECT_EQ(run.result.err, "sendtrap: can't send trap : 14 " +
                                      refusing.address() +
                                      " answered the inform with "
                                      "error-status " +
                                      c.name + "\n");
        EXPECT_EQ(run.result.status, 1);
        // An error-status is a final answer. The run ends well before the 5 s timeout, and the
        // receiver must have seen a single copy although 5 retries were allowed.
        EXPECT_LT(run.seconds, 2.0);
        EXPECT_EQ(refusing.arrivals().size(), 1u);
    }
}

// Nothing but a Response from the receiver's address with the request-id
// and the community of the inform is its answer: the first copy gets only
// wrong ones, so the inform is sent again and the second copy's right
// answer ends it.
TEST_F(Delivery, ForgedAndWrongAnswersAreIgnored) {
    Receiver receiver([](Receiver* r, const Arrival& a, int copy) {
        const DecodedTrap& m = *a.message;
        // The copy number starts at 1, so the first copy falls through to the wrong answers and
        // later ones are answered properly.
        if (copy > 1) {
            r->send_to(a, response_to(m));
            return;
        }
        std::string other_community = m.community;
        // Changing the lowest bit of the last character keeps the length, so "public" becomes
        // "publib". This catches a comparison that looks only at the length, while the community
        // with "x" added catches one that stops at the end of the expected text.
        other_community.back() ^= 1;
        const Bytes right = response_to(m);
        // Each entry is wrong in one respect: another request-id, with and without an
        // error-status, another community, the SNMPv1 version number, a PDU that is not a
        // Response, the right answer short of its last byte, and an empty SEQUENCE. The one with
        // error-status 5 must not make the send fail either.
        const Bytes wrong[] = {
            encode_message(1, m.community, kResponse, m.request_id + 1),
            encode_message(1, m.community, kResponse, m.request_id + 1, 5),
            encode_message(1, other_community, kResponse, m.request_id),
            encode_message(1, m.community + "x", kResponse, m.request_id),
            encode_message(0, m.community, kResponse, m.request_id),
            encode_message(1, m.community, kReport, m.request_id),
            encode_message(1, m.community, kTrapV2, m.request_id),
            encode_message(1, m.community, kInform, m.request_id),
            Bytes(right.begin(), right.end() - 1),
            Bytes{0x30, 0x00},
        };
        for (const Bytes& w : wrong) {
            r->send_to(a, w);
        }
        // The right answer, from another port of the same host.
        uint16_t port = 0;
        // These bytes are correct in everything but the sender's port, so only a check of the
        // source address can turn them away.
        const int other = bound_socket(AF_INET, &port);
        sendto(other, right.data(), right.size(), 0,
               reinterpret_cast<const sockaddr*>(&a.from), a.from_len);
        close(other);
    });
    const std::string file = config(inform_block(
        "noc", {receiver.address()}, "    timeout 0.3\n    retries 3\n"));
    const Timed run = sendtrap(file, trap_to("noc"));
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.result.status, 0);
    // The run must have lasted one full timeout. A shorter one would mean that an answer to the
    // first copy had been accepted.
    EXPECT_GE(run.seconds, 0.3);
    const std::vector<Arrival> copies = receiver.arrivals();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[1].message->request_id, copies[0].message->request_id);
}

TEST_F(Delivery, AcknowledgeAnyDoesNotWaitForTheSilent) {
    Receiver silent;
    Receiver answering(acknowledge);
    // The silent receiver comes first in the block, so a library that finished with one address
    // before turning to the next would be held up by it.
    const std::string file = config(
        inform_block("pair", {silent.address(), answering.address()},
                     "    timeout 2\n    retries 5\n    acknowledge any\n"));
    const Timed run = sendtrap(file, trap_to("pair"));
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.result.status, 0);
    // The limit lies below the 2 s timeout, so the run must end before a second copy is due. That
    // is also why each receiver is expected to hold exactly one datagram.
    EXPECT_LT(run.seconds, 1.5);
    // The receivers' threads may record the datagram after sendtrap ended.
    EXPECT_TRUE(silent.wait_for(1, 2000));
    EXPECT_TRUE(answering.wait_for(1, 2000));
    EXPECT_EQ(silent.arrivals().size(), 1u);
    EXPECT_EQ(answering.arrivals().size(), 1u);
}

// The line names the silent receiver and, so that a caller sending again
// need not send twice, the one that acknowledged.
TEST_F(Delivery, AcknowledgeAllNamesTheSilentAndTheAcknowledging) {
    Receiver silent;
    Receiver answering(acknowledge);
    // Two copies at 0.2 s make 0.4 s. The receiver that answers is expected to see only the first
    // copy, so later copies go just to those that have not acknowledged.
    const std::string file = config(
        inform_block("pair", {silent.address(), answering.address()},
                     "    timeout 0.2\n    retries 1\n    acknowledge all\n"));
    const Timed run = sendtrap(file, trap_to("pair"));
    EXPECT_EQ(run.result.status, 1);
    const auto [attempts, seconds] = unacknowledged(
        run.result.err, silent.address(),
        kCommunityHint + "; acknowledged by " + answering.address() + "\n");
    EXPECT_EQ(attempts, 2) << run.result.err;
    EXPECT_GE(seconds, 0.4);
    EXPECT_LE(seconds, 0.8);
    EXPECT_EQ(answering.arrivals().size(), 1u);
}

// Two silent receivers are waited for together: the run takes one
// receiver's time, and the message names both.
TEST_F(Delivery, SilentReceiversAreWaitedForTogether) {
    Receiver first;
    Receiver second(Receiver::Answer{}, AF_INET6);
    // Three copies at 0.3 s make 0.9 s, while one receiver after the other would take 1.8 s. The
    // limit of 1.6 s below tells the two apart.
    const std::string file =
        config(inform_block("pair", {first.address(), second.address()},
                            "    timeout 0.3\n    retries 2\n"));
    const Timed run = sendtrap(file, trap_to("pair"));
    EXPECT_EQ(run.result.status, 1);
    // Each receiver has its own part, joined by a semicolon, but the community hint comes once at
    // the end.
    EXPECT_EQ(run.result.err,
              "sendtrap: can't send trap : 14 no acknowledgement from "
              "127.0.0.1:" +
                  first.port() +
                  " after 3 attempts in 0.9 s; no acknowledgement from [::1]:" +
                  second.port() + " after 3 attempts in 0.9 s" +
                  kCommunityHint + "\n");
    EXPECT_GE(run.seconds, 0.9);
    EXPECT_LT(run.seconds, 1.6);
    EXPECT_EQ(first.arrivals().size(), 3u);
    EXPECT_EQ(second.arrivals().size(), 3u);
}

TEST_F(Delivery, TrapBlockWithTwoAddressesReachesBoth) {
    Receiver v4;
    Receiver v6(Receiver::Answer{}, AF_INET6);
    // There is no notify line, so the block sends plain traps; SNMPv2c is what the tags below show
    // as the default version.
    const std::string file =
        config("destination both\n    address " + v4.address() +
               "\n    address " + v6.address() + "\n");
    const Timed run = sendtrap(file, trap_to("both"));
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.result.status, 0);
    // A trap has no answer, so sendtrap may end before the receiving thread has recorded it, and
    // the test has to wait. ASSERT stops the test here, since the first arrival is read next.
    ASSERT_TRUE(v4.wait_for(1, 5000));
    ASSERT_TRUE(v6.wait_for(1, 5000));
    const DecodedTrap a = *v4.arrivals()[0].message;
    const DecodedTrap b = *v6.arrivals()[0].message;
    EXPECT_EQ(a.pdu_tag, kTrapV2);
    EXPECT_EQ(b.pdu_tag, kTrapV2);
    EXPECT_EQ(names_of(a), names_of(b));
    // The values include sysUpTime in the first binding, so both receivers must be told the same
    // time and not one taken for each send.
    for (size_t i = 0; i < a.bindings.size() && i < b.bindings.size(); i++) {
        EXPECT_EQ(a.bindings[i].value, b.bindings[i].value)
            << a.bindings[i].name;
    }
    EXPECT_EQ(a.bindings.back().name, kE + ".2.1.5.3.105.110.116");
}

// For traps, each datagram must be taken by its socket: a receiver the
// kernel refuses to send to fails the run, named alone, and the others
// still get the trap.
TEST_F(Delivery, TrapThatOneReceiverCannotTakeFailsNamingIt) {
    Receiver first;
    Receiver last;
    const std::string file =
        config("destination three\n    address " + first.address() +
               "\n    address 127.255.255.255:9\n    address " +
               last.address() + "\n");
    const Timed run = sendtrap(file, trap_to("three"));
    EXPECT_EQ(
        run.result.err,
        "sendtrap: can't send trap : 11 cannot send to 127.255.255.255:9: "
        "Permission denied\n");
    EXPECT_EQ(run.result.status, 1);
    EXPECT_TRUE(first.wait_for(1, 5000));
    EXPECT_TRUE(last.wait_for(1, 5000));
}

// A text not named in the file takes the * block's settings; a named block
// does not.
TEST_F(Delivery, StarBlockSettingsApplyToOtherTexts) {
    Receiver answering(acknowledge);
    Receiver plain;
    const std::string file =
        config("destination named\n    address " + plain.address() +
               "\ndestination *\n    notify inform\n    community star\n"
               "    timeout 0.2\n    retries 1\n");
    // The argument is an address and not the name of a block, so notify and community come from
    // the * block.
    const Timed run = sendtrap(file, trap_to(answering.address()));
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.result.status, 0);
    ASSERT_EQ(answering.arrivals().size(), 1u);
    EXPECT_EQ(answering.arrivals()[0].message->pdu_tag, kInform);
    EXPECT_EQ(answering.arrivals()[0].message->community, "star");

    // The same file, now by name. The named block sets neither notify nor community, and the
    // receiver must see the built-in values, an SNMPv2c trap with "public", instead of those of
    // the * block.
    const Timed named = sendtrap(file, trap_to("named"));
    EXPECT_EQ(named.result.status, 0) << named.result.err;
    ASSERT_TRUE(plain.wait_for(1, 5000));
    EXPECT_EQ(plain.arrivals()[0].message->pdu_tag, kTrapV2);
    EXPECT_EQ(plain.arrivals()[0].message->community, "public");
}

TEST_F(Delivery, CommunityIsTheUrisThenTheBlocksThenTheEnvironments) {
    Receiver receiver;
    const std::string at = receiver.address();
    struct Case {
        std::string file;
        std::string argument;
        Args env;
        std::string community;
    };
    const std::string env = "NETMGT_COMMUNITY=from-env";
    // Each row takes away the strongest source of the one before: first the URI, then the block,
    // then the environment, until the default "public" is left. The last two rows repeat the order
    // for an address that falls under the * block.
    const Case cases[] = {
        {"destination c\n    address snmp://from-uri@" + at +
             "\n    community from-block\n",
         "c",
         {env},
         "from-uri"},
        {"destination c\n    address " + at + "\n    community from-block\n",
         "c",
         {env},
         "from-block"},
        {"destination c\n    address " + at + "\n", "c", {env}, "from-env"},
        {"destination c\n    address " + at + "\n", "c", {}, "public"},
        {"destination *\n    community from-star\n", at, {env}, "from-star"},
        {"destination *\n    community from-star\n",
         "snmp://from-uri@" + at,
         {env},
         "from-uri"},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        const Timed run = sendtrap(config(c.file), trap_to(c.argument), c.env);
        EXPECT_EQ(run.result.status, 0) << run.result.err;
        // One receiver serves all rows and its arrivals pile up, so the count to wait for grows
        // with each run, and the newest entry, n - 1, belongs to this row.
        ASSERT_TRUE(receiver.wait_for(++n, 5000)) << c.file;
        EXPECT_EQ(receiver.arrivals()[n - 1].message->community, c.community)
            << c.file;
    }
}

TEST_F(Delivery, EnterpriseFromTheFileNamesTheTrapAndItsObjects) {
    Receiver receiver;
    const std::string file = config(
        "enterprise 1.3.6.1.4.1.99999\n"
        "destination own\n    address " +
        receiver.address() + "\n    enterprise 1.3.6.1.4.1.4242.7\n");
    struct Case {
        std::string argument;
        std::string e;
    };
    size_t n = 0;
    // The plain address takes the enterprise at the top of the file, and the block "own" replaces
    // it with its own. The trap's OID and the five enterprise objects have to follow the same
    // choice.
    for (const Case& c : {Case{receiver.address(), "1.3.6.1.4.1.99999"},
                          Case{"own", "1.3.6.1.4.1.4242.7"}}) {
        const Timed run = sendtrap(file, trap_to(c.argument));
        EXPECT_EQ(run.result.status, 0) << run.result.err;
        ASSERT_TRUE(receiver.wait_for(++n, 5000));
        const DecodedTrap m = *receiver.arrivals()[n - 1].message;
        EXPECT_EQ(names_of(m),
                  (std::vector<std::string>{
                      "1.3.6.1.2.1.1.3.0", "1.3.6.1.6.3.1.1.4.1.0",
                      c.e + ".1.1.0", c.e + ".1.2.0", c.e + ".1.3.0",
                      "1.3.6.1.6.3.18.1.3.0", c.e + ".2.1.5.3.105.110.116"}));
        EXPECT_EQ(m.bindings[1].value, oid_hex(c.e + ".0.100"));
    }
}

TEST_F(Delivery, BadConfigurationFailsTheStartAndSendsNothing) {
    Receiver receiver(acknowledge);
    const std::string block =
        "destination noc\n    address " + receiver.address() + "\n";
    const std::string unknown = config(block + "    colour blue\n");
    const std::string v1_inform =
        config(block + "    notify inform\n    version 1\n");
    // Mode 0644 is a mistake only because the block holds a community. The message names the kind
    // of secret and the mode but does not repeat the value.
    const std::string readable = config(block + "    community s3cret\n", 0644);
    const std::string missing = dir_ + "/missing.conf";
    struct Case {
        std::string file;
        std::string message;
    };
    const Case cases[] = {
        {unknown, unknown + ":3: unknown keyword \"colour\""},
        {v1_inform, v1_inform +
                        ":1: notify inform needs version 2c or 3: SNMPv1 has "
                        "no inform"},
        {readable, readable +
                       ": holds a community, passphrase or key and may be "
                       "read by any user (mode 0644): chmod o-r"},
        {missing, missing + ": cannot be read: No such file or directory"},
    };
    for (const Case& c : cases) {
        // The mistake must stop the run also when the argument is an address that no block in the
        // file names, since the configuration is checked as a whole at the start.
        for (const std::string& argument :
             {std::string("noc"), receiver.address()}) {
            const Timed run = sendtrap(c.file, trap_to(argument));
            EXPECT_EQ(run.result.err,
                      "sendtrap: Can't start trap: " + c.message + "\n");
            EXPECT_EQ(run.result.status, 1);
        }
    }
    // One wait after the loop covers all the runs, because any datagram sent by an earlier one
    // would have been recorded by this receiver too.
    EXPECT_FALSE(receiver.wait_for(1, 200)) << "a failed start sent something";
}

// Time since boot in hundredths of a second, the unit of TimeTicks, with suspended time counted.
// For 12 s and 345678901 ns it gives 1200 + 34 = 1234. The cast to 32 bits wraps after about 497
// days, as TimeTicks do.
uint32_t uptime_centiseconds() {
    timespec t;
    clock_gettime(CLOCK_BOOTTIME, &t);
    return static_cast<uint32_t>(t.tv_sec * 100 + t.tv_nsec / 10000000);
}

// SNMPv1: an RFC 1157 Trap-PDU as RFC 3584 translates the notification,
// every attribute type carried unchanged.
TEST_F(Delivery, Version1SendsATrapPdu) {
    Receiver receiver;
    const std::string file =
        config("destination old\n    address " + receiver.address() +
               "\n    version 1\n    community v1-site\n");
    // Triples of name, type option and value, one for each type. The last name is itself an OID,
    // so it must be sent as that object and not below the enterprise.
    const Args every_type = {
        "addr",      "-A",
        "10.1.2.3",  "cnt",
        "-C",        "4294967295",
        "enum",      "-E",
        "-7",        "flt",
        "-F",        "2.5",
        "gau",       "-G",
        "7",         "int",
        "-I",        "3",
        "oid",       "-O",
        "1.3.6.1.4", "str",
        "-S",        "hello",
        "tt",        "-T",
        "360000",    "unix",
        "-U",        "1700000000",
        "oct",       "-X",
        "0a:ff:1",   "1.3.6.1.2.1.1.5.0",
        "-S",        "station",
    };
    struct Case {
        std::string origin;
        std::string agent_addr;
    };
    size_t n = 0;
    for (const Case& c :
         {Case{"10.0.0.7", "10.0.0.7"}, Case{"host7", "127.0.0.1"}}) {
        Args args = {"old", c.origin, "42", "grp", "low"};
        args.insert(args.end(), every_type.begin(), every_type.end());
        // Uptime is read before and after the run, and the trap's time-stamp must lie between the
        // two. SNMPv1 carries it in the PDU header, so it is not among the bindings below.
        const uint32_t before = uptime_centiseconds();
        const Timed run = sendtrap(file, args);
        const uint32_t after = uptime_centiseconds();
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(run.result.status, 0);
        ASSERT_TRUE(receiver.wait_for(++n, 5000));
        const Arrival a = receiver.arrivals()[n - 1];
        ASSERT_TRUE(a.message) << hex_of(a.bytes);
        const DecodedTrap& m = *a.message;
        EXPECT_EQ(m.version, 0);
        EXPECT_EQ(m.community, "v1-site");
        EXPECT_EQ(m.pdu_tag, kTrapV1);
        EXPECT_EQ(m.enterprise, kE);
        EXPECT_EQ(m.agent_addr, c.agent_addr);
        EXPECT_EQ(m.generic_trap, 6);
        EXPECT_EQ(m.specific_trap, 42);
        EXPECT_GE(m.time_stamp, before);
        EXPECT_LE(m.time_stamp, after);
        std::vector<std::string> got;
        for (const Binding& b : m.bindings) {
            // Each binding becomes one line of name, tag in hex and content in hex, so that a
            // single comparison covers types, values and order, and a failure can be read.
            got.push_back(b.name + " " + hex_of(std::string(1, char(b.tag))) +
                          " " + b.value);
        }
        std::vector<std::string> want = {
            kE + ".1.1.0 04 " + hex_of(c.origin),
            kE + ".1.2.0 04 " + hex_of("grp"),
            kE + ".1.3.0 02 01",
        };
        // snmpTrapAddress, with the IpAddress tag 40, is expected only when the origin is an
        // address, so the list for "host7" is one binding shorter.
        if (c.origin == "10.0.0.7") {
            want.push_back("1.3.6.1.6.3.18.1.3.0 40 0a000007");
        }
        // The content is checked to the byte. The counter 4294967295 has a leading 00 because BER
        // integers are signed, -7 is the single byte f9, and 2.5 is the IEEE 754 value 40200000
        // wrapped in an Opaque. 360000 is 057e40, and in "0a:ff:1" the single digit stands for the
        // byte 01.
        for (const std::string& w : {
                 kE + ".2.1.19.4.97.100.100.114 40 0a010203",
                 kE + ".2.1.20.3.99.110.116 41 00ffffffff",
                 kE + ".2.1.14.4.101.110.117.109 02 f9",
                 kE + ".2.1.7.3.102.108.116 44 9f780440200000",
                 kE + ".2.1.21.3.103.97.117 42 07",
                 kE + ".2.1.5.3.105.110.116 02 03",
                 kE + ".2.1.17.3.111.105.100 06 2b060104",
                 kE + ".2.1.9.3.115.116.114 04 " + hex_of("hello"),
                 kE + ".2.1.22.2.116.116 43 057e40",
                 kE + ".2.1.13.4.117.110.105.120 42 6553f100",
                 kE + ".2.1.16.3.111.99.116 04 0aff01",
                 "1.3.6.1.2.1.1.5.0 04 " + hex_of("station"),
             }) {
            want.push_back(w);
        }
        EXPECT_EQ(got, want);
    }
}

}  // namespace
