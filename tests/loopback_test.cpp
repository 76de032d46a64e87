// sendtrap with the real libnetmgt.so, sending to a UDP socket of the
// test's own on a loopback port: what goes on the wire, and each failure
// of the library as the program reports it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/hex.h"
#include "support/process.h"
#include "support/snmp_decode.h"

namespace {

using Args = std::vector<std::string>;

// Root of the names the library makes up itself, as the tests below expect them: .1.1.0 is the
// origin, .1.2.0 the group, .1.3.0 the severity, and .2.1.<column>.<length>.<characters> an
// attribute given by a plain name.
const std::string kE = "1.3.6.1.4.1.8072.9999.9999";

// The socket is bound as soon as the object exists, so a datagram sent while the child process
// runs waits in the kernel's buffer until receive() is called. The object owns its descriptor and
// closes it at the end of its life, so tests hand it on by pointer.
class UdpReceiver {
public:
    // The address starts zeroed and its port is left at 0, which makes the kernel pick a free one;
    // tests running in parallel therefore do not fight over a port. A family other than AF_INET is
    // handled as IPv6.
    explicit UdpReceiver(int family) {
        fd_ = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_storage addr{};
        socklen_t len;
        if (family == AF_INET) {
            auto* sin = reinterpret_cast<sockaddr_in*>(&addr);
            sin->sin_family = AF_INET;
            sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *sin;
        } else {
            auto* sin6 = reinterpret_cast<sockaddr_in6*>(&addr);
            sin6->sin6_family = AF_INET6;
            sin6->sin6_addr = in6addr_loopback;
            len = sizeof *sin6;
        }
        // The order matters: bind needs the descriptor, and getsockname can tell the chosen port
        // only after bind. getsockname overwrites addr and also takes len as the room available,
        // so len must hold the size of the family's address by then.
        if (fd_ < 0 ||
            bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("cannot bind a loopback UDP socket");
        }
        // addr now holds what the kernel assigned, in network byte order.
        port_ = ntohs(family == AF_INET
                          ? reinterpret_cast<sockaddr_in*>(&addr)->sin_port
                          : reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    }
    ~UdpReceiver() { close(fd_); }

    std::string port() const { return std::to_string(port_); }

    // Gives nothing when the time passes without a datagram, and also when poll or recv fails. An
    // empty datagram still counts as received: it comes back as an empty vector inside a filled
    // optional. The tests that expect silence rely on this difference.
    std::optional<std::vector<uint8_t>> receive(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1) {
            return std::nullopt;
        }
        // Larger than the 65507 bytes a UDP datagram can carry over IPv4, so recv never cuts one
        // short and the size tests see the true length.
        std::vector<uint8_t> buf(70000);
        ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
        if (n < 0) {
            return std::nullopt;
        }
        buf.resize(static_cast<size_t>(n));
        return buf;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Runs the program to its end and checks what holds for each run here: it exits by itself and
// prints nothing on standard output. The exit status and standard error are left to the caller, as
// they differ between success and failure.
ProcessResult sendtrap(const Args& args, const Args& env = {}) {
    // argv[0], the name with which the expected messages begin.
    Args argv = {"sendtrap"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The resolver reads this variable: one try of one second, so an unexpected look-up cannot
    // hold a test up for long.
    Args environment = {"RES_OPTIONS=timeout:1 attempts:1"};
    environment.insert(environment.end(), env.begin(), env.end());
    ProcessResult r = run_process(SENDTRAP_PATH, argv, environment);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.out, "");
    return r;
}

// Puts a binding on one line as name, tag in two hex digits, and value in hex, so that whole lists
// can be compared and a mismatch is readable. An INTEGER of 3 ends in "02 03"; an empty value
// leaves a trailing space.
std::string bound(const Binding& b) {
    return b.name + " " + hex_of(std::string(1, char(b.tag))) + " " + b.value;
}

// Throws when nothing arrives, which ends the test as failed instead of reading an empty optional.
// Callers check the exit status first, so a failed run shows its own cause rather than this one.
DecodedTrap receive_trap(UdpReceiver* receiver) {
    // The child has already ended by now, so a datagram sent over loopback is normally waiting;
    // the five seconds are spent only when none came.
    std::optional<std::vector<uint8_t>> datagram = receiver->receive(5000);
    if (!datagram) {
        throw std::runtime_error("no datagram arrived");
    }
    return decode_trap(*datagram);
}

// After destination, origin, number, group and severity come triples of name, type flag and value.
// -7 and -1 show that a value may begin with '-', and cnt2 and int2 repeat a type to show that two
// attributes of one type keep separate names.
TEST(Loopback, EveryTypeArrivesAsItsSnmpTypeOverIpv4) {
    UdpReceiver receiver(AF_INET);
    ProcessResult r = sendtrap({
        "127.0.0.1:" + receiver.port(),
        "10.0.0.7",
        "100",
        "grp",
        "low",
        "addr",
        "-A",
        "10.1.2.3",
        "cnt",
        "-C",
        "4294967295",
        "enum",
        "-E",
        "-7",
        "flt",
        "-F",
        "2.5",
        "gau",
        "-G",
        "7",
        "int",
        "-I",
        "3",
        "oid",
        "-O",
        "1.3.6.1.4",
        "str",
        "-S",
        "hello",
        "tt",
        "-T",
        "360000",
        "unix",
        "-U",
        "1700000000",
        "oct",
        "-X",
        "0a:ff:1",
        "1.3.6.1.2.1.1.5.0",
        "-S",
        "station",
        "cnt2",
        "-C",
        "5",
        "int2",
        "-I",
        "-1",
    });
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    DecodedTrap trap = receive_trap(&receiver);
    // The version field holds 1 for SNMPv2c, and 0xA7 below is the tag of an SNMPv2 trap PDU.
    EXPECT_EQ(trap.version, 1);
    EXPECT_EQ(trap.community, "public");
    EXPECT_EQ(trap.pdu_tag, 0xA7);
    EXPECT_GT(trap.request_id, 0);
    EXPECT_EQ(trap.error_status, 0);
    EXPECT_EQ(trap.error_index, 0);
    // An assertion that stops the test, because the next lines read element 0.
    ASSERT_FALSE(trap.bindings.empty());
    // sysUpTime.0 must come first, as TimeTicks (0x43). Its value changes from run to run, so only
    // name and tag are checked and the loop below starts at 1.
    EXPECT_EQ(trap.bindings[0].name, "1.3.6.1.2.1.1.3.0");
    EXPECT_EQ(trap.bindings[0].tag, 0x43);
    std::vector<std::string> rest;
    for (size_t i = 1; i < trap.bindings.size(); i++) {
        rest.push_back(bound(trap.bindings[i]));
    }
    // Worked encodings: in the trap OID 8072 is 63*128+8, so bf 08, and 9999 is 78*128+15, so ce
    // 0f; the last byte, 64, is the number 100. "addr" becomes 4.97.100.100.114, its length and
    // then its characters. 4294967295 gets a leading 00, as its top bit would otherwise read as a
    // sign. 2.5 travels as an Opaque holding the IEEE float 40200000. The octet "1" becomes 01. A
    // dotted name is used as it stands, without kE.
    const std::vector<std::string> want = {
        "1.3.6.1.6.3.1.1.4.1.0 06 " +
            hex_of(bytes_of_hex("2b 06 01 04 01 bf 08 ce 0f ce 0f 00 64")),
        kE + ".1.1.0 04 " + hex_of("10.0.0.7"),
        kE + ".1.2.0 04 " + hex_of("grp"),
        kE + ".1.3.0 02 01",
        "1.3.6.1.6.3.18.1.3.0 40 0a000007",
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
        kE + ".2.1.20.4.99.110.116.50 41 05",
        kE + ".2.1.5.4.105.110.116.50 02 ff",
    };
    // Compares the list as a whole, so order counts too: attributes follow the trap's own bindings
    // in the order of the command line.
    EXPECT_EQ(rest, want);
}

// The origin is not an IPv4 literal, so there is no snmpTrapAddress.0 binding: the list has five
// names where the IPv4 test has a sixth before its attributes. The slash after the port is
// accepted.
TEST(Loopback, Ipv6UriCommunityAndNonAddressOrigin) {
    UdpReceiver receiver(AF_INET6);
    ProcessResult r = sendtrap({"snmp://s3cret@[::1]:" + receiver.port() + "/",
                                "host7", "0", "", "MEDIUM"});
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    DecodedTrap trap = receive_trap(&receiver);
    EXPECT_EQ(trap.community, "s3cret");
    std::vector<std::string> names;
    for (const Binding& b : trap.bindings) {
        names.push_back(b.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "1.3.6.1.2.1.1.3.0", "1.3.6.1.6.3.1.1.4.1.0",
                         kE + ".1.1.0", kE + ".1.2.0", kE + ".1.3.0"}));
    // Number 0 still takes an arc of its own, so the OID ends in 00 00.
    EXPECT_EQ(
        bound(trap.bindings[1]),
        "1.3.6.1.6.3.1.1.4.1.0 06 " +
            hex_of(bytes_of_hex("2b 06 01 04 01 bf 08 ce 0f ce 0f 00 00")));
    // An empty group is sent as an empty string and not left out, so the severity keeps its place
    // at index 4. MEDIUM in capitals is accepted and sent as 2, where low is 1.
    EXPECT_EQ(trap.bindings[3].value, "");
    EXPECT_EQ(trap.bindings[4].value, "02");
}

TEST(Loopback, CommunitySettingAppliesWhereTheDestinationNamesNone) {
    UdpReceiver receiver(AF_INET);
    ProcessResult r =
        sendtrap({"127.0.0.1:" + receiver.port(), "o", "1", "g", "l"},
                 {"NETMGT_COMMUNITY=site-secret"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(receive_trap(&receiver).community, "site-secret");
    // A community in the URI wins over the setting. Each datagram is read before the next run, so
    // what is received belongs to the run just made.
    r = sendtrap(
        {"snmp://mine@127.0.0.1:" + receiver.port(), "o", "1", "g", "l"},
        {"NETMGT_COMMUNITY=site-secret"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(receive_trap(&receiver).community, "mine");
}

TEST(Loopback, StartFailuresNameTheCauseAndTheInput) {
    UdpReceiver receiver(AF_INET);
    const std::string at = "127.0.0.1:" + receiver.port();
    struct Case {
        Args args;
        std::string message;
    };
    const Case cases[] = {
        {{"", "o", "1", "g", "low"},
         "sendtrap: Can't start trap: bad destination \"\": empty "
         "destination\n"},
        {{"127.0.0.1:0", "o", "1", "g", "low"},
         "sendtrap: Can't start trap: bad destination \"127.0.0.1:0\": bad "
         "port "
         "(a number from 1 to 65535)\n"},
        {{"[::1", "o", "1", "g", "low"},
         "sendtrap: Can't start trap: bad destination \"[::1\": '[' without "
         "']'\n"},
        {{"snmp://s3cret@127.0.0.1:x", "o", "1", "g", "low"},
         "sendtrap: Can't start trap: bad destination "
         "\"snmp://***@127.0.0.1:x\": "
         "bad port (a number from 1 to 65535)\n"},
        {{"s3cret@127.0.0.1", "o", "1", "g", "low"},
         "sendtrap: Can't start trap: bad destination \"***@127.0.0.1\": a "
         "community "
         "goes in the form snmp://community@host\n"},
        {{at, "o", "-5", "g", "low"},
         "sendtrap: Can't start trap: agent number -5 is negative\n"},
    };
    for (const Case& c : cases) {
        ProcessResult r = sendtrap(c.args);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.status, 1);
    }
    // Only the case with the negative number is aimed at this socket. A check for silence waits
    // its full 200 ms whenever it passes, so it is made once after the loop.
    EXPECT_FALSE(receiver.receive(200)) << "a failed run sent something";
}

TEST(Loopback, TransportPrefixesAndUrisReachTheirFamily) {
    UdpReceiver v4(AF_INET);
    UdpReceiver v6(AF_INET6);
    struct Case {
        std::string destination;
        UdpReceiver* receiver;
    };
    // Each case holds a pointer to the receiver that must get its trap; a trap that went to the
    // other family would make receive_trap throw.
    const Case cases[] = {
        {"snmp://[::1]:" + v6.port(), &v6},
        {"udp:127.0.0.1:" + v4.port(), &v4},
        {"udp6:[::1]:" + v6.port(), &v6},
    };
    for (const Case& c : cases) {
        ProcessResult r = sendtrap({c.destination, "o", "1", "g", "low"});
        EXPECT_EQ(r.err, "") << c.destination;
        ASSERT_EQ(r.status, 0) << c.destination;
        DecodedTrap trap = receive_trap(c.receiver);
        ASSERT_GE(trap.bindings.size(), 3u) << c.destination;
        // Index 2 is the origin, after sysUpTime.0 and snmpTrapOID.0.
        EXPECT_EQ(trap.bindings[2].value, hex_of("o")) << c.destination;
    }
    // The loop has taken one datagram for each run, so anything still queued would be a trap sent
    // twice.
    EXPECT_FALSE(v4.receive(100)) << "a second datagram arrived";
    EXPECT_FALSE(v6.receive(100)) << "a second datagram arrived";
}

// Texts that look like options, and transports the library does not offer,
// are refused before any look-up, and nothing is sent.
TEST(Loopback, OptionsAndOtherTransportsAreRefused) {
    UdpReceiver receiver(AF_INET);
    // Aimed at the UDP receiver's own port, so that a trap sent over UDP in spite of the prefix
    // would be noticed below.
    const std::string tcp = "tcp:127.0.0.1:" + receiver.port();
    // Begins with the quote that closes the destination, so each case adds only its own text in
    // front.
    const std::string option =
        "\": a destination does not begin with '-' (options are not taken: "
        "the first argument is the destination)\n";
    struct Case {
        std::string destination;
        std::string message;
    };
    const Case cases[] = {
        {"-v", "sendtrap: Can't start trap: bad destination \"-v" + option},
        {"--help",
         "sendtrap: Can't start trap: bad destination \"--help" + option},
        {"-c", "sendtrap: Can't start trap: bad destination \"-c" + option},
        {tcp, "sendtrap: Can't start trap: bad destination \"" + tcp +
                  "\": this transport is not offered: use udp:, udp6: or "
                  "snmp://\n"},
    };
    for (const Case& c : cases) {
        ProcessResult r = sendtrap({c.destination, "o", "1", "g", "low"});
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.status, 1) << c.destination;
    }
    EXPECT_FALSE(receiver.receive(200)) << "a refused run sent something";
}

// RFC 6874 writes a zone in a URI as "%25": "[fe80::1%25lo]" and
// "[fe80::1%lo]" are the same address on lo.  Whether a link-local address
// can be reached through lo depends on the host (some sandboxes refuse the
// route), so the two must come to the same end, and that end must be past
// the start: sent, or refused by connect.  An unknown zone is a bad
// destination.
TEST(Loopback, ZoneOfALinkLocalAddressInEitherForm) {
    UdpReceiver receiver(AF_INET6);
    const std::string port = receiver.port();
    const std::string forms[] = {"snmp://[fe80::1%25lo]:" + port,
                                 "[fe80::1%lo]:" + port};
    std::string outcomes[2];
    for (size_t i = 0; i < 2; i++) {
        ProcessResult r = sendtrap({forms[i], "o", "1", "g", "low"});
        // Both forms must be reported as [fe80::1%lo], with the URI's %25 decoded. With this
        // common start removed, what is left is the system's reason, which can be compared between
        // the two.
        const std::string refused =
            "sendtrap: can't send trap : 11 cannot send to [fe80::1%lo]:" +
            port + ": ";
        if (r.status == 0) {
            EXPECT_EQ(r.err, "") << forms[i];
            outcomes[i] = "sent";
        } else {
            EXPECT_EQ(r.status, 1) << forms[i];
            EXPECT_EQ(r.err.substr(0, refused.size()), refused) << r.err;
            // substr throws when its start lies past the end; the min turns a message that is too
            // short into an empty outcome, after the check above has already reported it.
            outcomes[i] = r.err.substr(std::min(refused.size(), r.err.size()));
        }
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
    ProcessResult r = sendtrap(
        {"snmp://[fe80::1%25nosuchif9]:" + port, "o", "1", "g", "low"});
    EXPECT_EQ(r.err,
              "sendtrap: Can't start trap: bad destination "
              "\"snmp://[fe80::1%25nosuchif9]:" +
                  port + "\": not a valid IPv6 address\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(receiver.receive(200)) << "a datagram reached ::1";
}

// snmpTrapAddress.0 is the trap's own binding when the origin is an IPv4
// literal; otherwise an attribute may carry it.
TEST(Loopback, SnmpTrapAddressAttributeOnlyWithoutAnIpv4Origin) {
    UdpReceiver receiver(AF_INET);
    // The %s is a mark replaced by hand below, not a printf format. The message quotes the name as
    // it was typed, so the form with a leading dot keeps its dot.
    const std::string own =
        "sendtrap: can't build report: 9 attribute 1 (\"%s\"): sysUpTime.0, "
        "snmpTrapOID.0 and snmpTrapAddress.0 are the trap's own bindings \n";
    struct Case {
        std::string origin;
        std::string name;
        bool sent;
    };
    // Both spellings of the OID are recognised as the same reserved name. The last case shows that
    // an IPv6 literal as origin leaves the name free, just as a host name does.
    const Case cases[] = {
        {"10.0.0.7", "1.3.6.1.6.3.18.1.3.0", false},
        {"10.0.0.7", ".1.3.6.1.6.3.18.1.3.0", false},
        {"host7", "1.3.6.1.6.3.18.1.3.0", true},
        {"::1", "1.3.6.1.6.3.18.1.3.0", true},
    };
    for (const Case& c : cases) {
        ProcessResult r = sendtrap({"127.0.0.1:" + receiver.port(), c.origin,
                                    "1", "g", "low", c.name, "-A", "10.9.9.9"});
        if (!c.sent) {
            std::string message = own;
            message.replace(message.find("%s"), 2, c.name);
            EXPECT_EQ(r.err, message);
            EXPECT_EQ(r.status, 1);
            EXPECT_FALSE(receiver.receive(200)) << c.origin << " " << c.name;
            continue;
        }
        EXPECT_EQ(r.err, "") << c.origin;
        ASSERT_EQ(r.status, 0) << c.origin;
        std::vector<std::string> addresses;
        // The decoded trap is a temporary, but the loop binds to a member of it, which keeps it
        // alive until the loop ends. Collecting each match, rather than stopping at the first,
        // also catches a binding sent twice.
        for (const Binding& b : receive_trap(&receiver).bindings) {
            if (b.name == "1.3.6.1.6.3.18.1.3.0") {
                addresses.push_back(bound(b));
            }
        }
        EXPECT_EQ(addresses,
                  std::vector<std::string>{"1.3.6.1.6.3.18.1.3.0 40 0a090909"})
            << c.origin;
    }
}

TEST(Loopback, BuildFailuresCarryTheErrorCodeAndNothingIsSent) {
    UdpReceiver receiver(AF_INET);
    const Args start = {"127.0.0.1:" + receiver.port(), "o", "1", "g", "low"};
    struct Case {
        Args triples;
        std::string message;
    };
    // Attributes are counted from 1, and the one at fault is named: in the first case "a" is good,
    // so the message says 2. Code 8 stands for a bad OID value, 9 for a reserved name, 10 for
    // size. In the last case 40000 bytes fit but 40000 + 30000 pass 65507, so "b" is blamed.
    // snmpTrapAddress.0 is absent from the message for code 9 because the origin "o" is no IPv4
    // literal.
    const Case cases[] = {
        {{"a", "-I", "1", "o", "-O", "5.1"},
         "sendtrap: can't build report: 8 attribute 2 (\"o\"): first arc above "
         "2 \n"},
        {{"o", "-O", "1.40"},
         "sendtrap: can't build report: 8 attribute 1 (\"o\"): second arc "
         "above 39 "
         "under a first arc of 0 or 1 \n"},
        {{"o", "-O", ""},
         "sendtrap: can't build report: 8 attribute 1 (\"o\"): fewer than two "
         "arcs \n"},
        {{"1.3.6.1.2.1.1.3.0", "-T", "5"},
         "sendtrap: can't build report: 9 attribute 1 (\"1.3.6.1.2.1.1.3.0\"): "
         "sysUpTime.0 and snmpTrapOID.0 are the trap's own bindings \n"},
        {{"a", "-S", std::string(40000, 'a'), "b", "-S",
          std::string(30000, 'b')},
         "sendtrap: can't build report: 10 attribute 2 (\"b\"): the trap would "
         "pass "
         "65507 bytes, the most one datagram carries \n"},
    };
    for (const Case& c : cases) {
        Args args = start;
        args.insert(args.end(), c.triples.begin(), c.triples.end());
        ProcessResult r = sendtrap(args);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_FALSE(receiver.receive(200)) << "a failed build sent something";
}

// The library's texts quote input too: control bytes show as \xHH, so
// every message stays one line.
TEST(Loopback, LibraryMessagesAreOneLineWhateverTheInput) {
    UdpReceiver receiver(AF_INET);
    const std::string at = "127.0.0.1:" + receiver.port();
    struct Case {
        Args args;
        std::string message;
    };
    // The three cases cover a destination, a community and an attribute name. In the second the
    // line break lies inside the community, so it vanishes behind *** instead of showing as \x0a.
    const Case cases[] = {
        {{"[::1\n\x1b[2J", "o", "1", "g", "low"},
         "sendtrap: Can't start trap: bad destination \"[::1\\x0a\\x1b[2J\": "
         "'[' "
         "without ']'\n"},
        {{"snmp://se\ncret@[::1", "o", "1", "g", "low"},
         "sendtrap: Can't start trap: bad destination \"snmp://***@[::1\": '[' "
         "without ']'\n"},
        {{at, "o", "1", "g", "low", "a\x1b[31m\r", "-O", "5.1"},
         "sendtrap: can't build report: 8 attribute 1 (\"a\\x1b[31m\\x0d\"): "
         "first "
         "arc above 2 \n"},
    };
    for (const Case& c : cases) {
        ProcessResult r = sendtrap(c.args);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.status, 1);
        // The one line break allowed is the one that ends the message.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_FALSE(receiver.receive(200)) << "a failed run sent something";
}

TEST(Loopback, SendFailureReportsTheSystemError) {
    // The loopback broadcast address needs SO_BROADCAST: the kernel refuses
    // the datagram before anything leaves.
    ProcessResult r = sendtrap({"127.255.255.255:9", "o", "1", "g", "low"});
    EXPECT_EQ(
        r.err,
        "sendtrap: can't send trap : 11 cannot send to 127.255.255.255:9: "
        "Permission denied\n");
    EXPECT_EQ(r.status, 1);
}

// The largest trap the library accepts arrives whole; one byte more is
// refused at build time.
TEST(Loopback, ReportSizeLimitIsExact) {
    UdpReceiver receiver(AF_INET);
    const Args start = {"127.0.0.1:" + receiver.port(), "o", "1", "g", "low"};
    // Sends a trap whose single attribute is a string of n bytes; nothing else on the command line
    // changes between runs, so n alone sets the size apart from the request-id and uptime.
    auto run_with = [&](size_t n) {
        Args args = start;
        args.insert(args.end(), {"s", "-S", std::string(n, 's')});
        return sendtrap(args);
    };
    const size_t probe = 1000;
    ASSERT_EQ(run_with(probe).status, 0);
    std::optional<std::vector<uint8_t>> datagram = receiver.receive(5000);
    ASSERT_TRUE(datagram);
    DecodedTrap trap = decode_trap(*datagram);
    // What the same trap takes with the longest request-id and uptime.
    size_t worst = datagram->size() + (6 - trap.request_id_element_size) +
                   (7 - trap.bindings[0].value_element_size);
    // Lengths of 1000 and of 65000 bytes both take three bytes, so the size
    // grows byte for byte with the string.
    const size_t largest = probe + 65507 - worst;
    ProcessResult r = run_with(largest);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    datagram = receiver.receive(5000);
    ASSERT_TRUE(datagram);
    EXPECT_LE(datagram->size(), 65507u);
    // The request-id and uptime of this run may be shorter than the longest. Each takes at least 3
    // bytes, so the datagram can fall short by at most (6 - 3) + (7 - 3) = 7.
    EXPECT_GE(datagram->size(), 65507u - 7);
    // The attribute is the last binding, so this shows that the long string arrived complete and
    // unchanged.
    EXPECT_EQ(decode_trap(*datagram).bindings.back().value,
              hex_of(std::string(largest, 's')));
    r = run_with(largest + 1);
    EXPECT_EQ(
        r.err,
        "sendtrap: can't build report: 10 attribute 1 (\"s\"): the trap would "
        "pass 65507 bytes, the most one datagram carries \n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
