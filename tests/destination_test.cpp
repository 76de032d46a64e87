// Destination texts: their forms, the mistakes refused, look-ups of
// literals, and the community kept out of messages.
#include "transport/destination.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

#include "netmgt.h"
#include "transport/resolve.h"

namespace {

using namespace netmgt;

// The text as messages show it, in the array out.
template <size_t N>
void describe(const char* text, char (&out)[N]) {
    // The buffer takes its size from the array, so a test chooses where the text is cut by the
    // length of the array it passes.
    TextBuffer buffer(out);
    describe_destination(text, &buffer);
}

TEST(Destination, FormsThatParse) {
    struct Case {
        const char* text;
        const char* host;
        bool bracketed;
        uint16_t port;
        const char* community;  // null: none given
        // Rows that leave this out expect a text that does not restrict the address family.
        AddressFamily family = AddressFamily::any;
    };
    const Case cases[] = {
        {"station1", "station1", false, 162, nullptr},
        {"station1:1162", "station1", false, 1162, nullptr},
        {"10.0.0.1", "10.0.0.1", false, 162, nullptr},
        {"127.0.0.1:65535", "127.0.0.1", false, 65535, nullptr},
        {"::1", "::1", false, 162, nullptr},
        {"fe80::1%lo", "fe80::1%lo", false, 162, nullptr},
        {"[::1]", "::1", true, 162, nullptr},
        {"[::1]:1", "::1", true, 1, nullptr},
        {"snmp://host", "host", false, 162, nullptr},
        {"SNMP://host/", "host", false, 162, nullptr},
        {"snmp://host:2162/", "host", false, 2162, nullptr},
        {"snmp://s3cret@host", "host", false, 162, "s3cret"},
        {"snmp://a%40b%2fc@[::1]:99/", "::1", true, 99, "a@b/c"},
        {"snmp://we@ird@host", "host", false, 162, "we@ird"},
        {"snmp://[fe80::1%25lo]", "fe80::1%lo", true, 162, nullptr},
        {"snmp://[fe80::1%lo]:9", "fe80::1%lo", true, 9, nullptr},
        {"[fe80::1%25]", "fe80::1%25", true, 162, nullptr},
        {"udp:host", "host", false, 162, nullptr, AddressFamily::ipv4},
        {"UDP:10.0.0.1:1162", "10.0.0.1", false, 1162, nullptr,
         AddressFamily::ipv4},
        {"udp6:[::1]:99", "::1", true, 99, nullptr, AddressFamily::ipv6},
        {"udp6:::1", "::1", false, 162, nullptr, AddressFamily::ipv6},
        {"udpv6:host:5", "host", false, 5, nullptr, AddressFamily::ipv6},
        {"udpipv6:[fe80::1%lo]", "fe80::1%lo", true, 162, nullptr,
         AddressFamily::ipv6},
        {"station-1.example:162", "station-1.example", false, 162, nullptr},
    };
    for (const Case& c : cases) {
        DestinationParts parts;
        Problem problem = parse_destination(c.text, &parts);
        ASSERT_EQ(problem.code, NETMGT_OK) << c.text << ": " << problem.reason;
        EXPECT_STREQ(parts.host, c.host) << c.text;
        EXPECT_EQ(parts.family, c.family) << c.text;
        EXPECT_EQ(parts.bracketed, c.bracketed) << c.text;
        EXPECT_EQ(parts.port, c.port) << c.text;
        // Having a community is a flag of its own, separate from the length, so the caller can
        // tell that none was given and look for one elsewhere.
        EXPECT_EQ(parts.has_community, c.community != nullptr) << c.text;
        if (c.community != nullptr) {
            // The community is bytes with a length, so the string is built from both and does not
            // count on a terminating zero.
            EXPECT_EQ(
                std::string(reinterpret_cast<const char*>(parts.community),
                            parts.community_len),
                c.community)
                << c.text;
        }
    }
}

TEST(Destination, MalformedTextsAreRefused) {
    // 256 characters are more than the parser takes for a host or a community, and it must refuse
    // them instead of cutting them short. Both strings are kept in variables because the array
    // below only holds pointers into them.
    const std::string long_host(256, 'h');
    const std::string long_community = "snmp://" + std::string(256, 'c') + "@h";
    const char* texts[] = {
        "",
        ":162",
        "host:",
        "host:0",
        "host:65536",
        "host:99999999999",
        "host:16a",
        "host:-1",
        "[::1",
        "[::1]x",
        "[::1]:",
        "[]",
        "snmp://",
        "snmp:///",
        "snmp://host/context",
        "snmp://@host",
        "snmp://a%4@host",
        "snmp://a%zz@host",
        "snmp://::1",
        "snmp://public@",
        "s3cret@host",
        long_host.c_str(),
        long_community.c_str(),
        "-v",
        "-c",
        "--help",
        "tcp:host:162",
        "TCP6:[::1]",
        "tcpv6:host",
        "tcpipv6:host",
        "unix:/var/run/snmp",
        "dtlsudp:host",
        "tlstcp:host",
        "ssh:host",
        "ipx:00000000:000000000000",
        "udp:[::1]",
        "udp:::1",
        "udp6:127.0.0.1",
        "udp:",
        "udp6:[::1",
    };
    for (const char* text : texts) {
        DestinationParts parts;
        Problem problem = parse_destination(text, &parts);
        EXPECT_EQ(problem.code, NETMGT_ERR_DESTINATION) << "'" << text << "'";
        // Every refusal must carry a reason, because it is put into messages as text.
        EXPECT_NE(problem.reason, nullptr);
    }
    DestinationParts parts;
    // A null pointer is refused with the same code as a malformed text, so callers need no check
    // of their own.
    EXPECT_EQ(parse_destination(nullptr, &parts).code, NETMGT_ERR_DESTINATION);
}

// Takes a text through both steps, parsing and look-up, and returns "address port". On failure it
// returns an empty string, and code tells why, whichever step failed.
std::string resolved(const char* text, int32_t* code) {
    DestinationParts parts;
    Problem problem = parse_destination(text, &parts);
    Address a{};
    size_t failed = 0;
    // The look-up runs only on parts that were parsed; otherwise the parser's code is kept as the
    // result.
    if (problem.code == NETMGT_OK) {
        problem = resolve_destinations(&parts, 1, 5000, &a, &failed);
    }
    const sockaddr_storage& addr = a.addr;
    const socklen_t len = a.len;
    *code = problem.code;
    if (problem.code != NETMGT_OK) {
        return "";
    }
    char host[INET6_ADDRSTRLEN] = "";
    uint16_t port = 0;
    if (addr.ss_family == AF_INET) {
        auto* sin = reinterpret_cast<const sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &sin->sin_addr, host, sizeof host);
        port = ntohs(sin->sin_port);
        // The length must be that of the family's own structure and not of sockaddr_storage, since
        // it goes with the address into the socket calls.
        EXPECT_EQ(len, sizeof(sockaddr_in));
    } else {
        auto* sin6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &sin6->sin6_addr, host, sizeof host);
        port = ntohs(sin6->sin6_port);
        EXPECT_EQ(len, sizeof(sockaddr_in6));
    }
    return std::string(host) + " " + std::to_string(port);
}

TEST(Destination, LiteralsAndLocalNamesResolve) {
    struct Case {
        const char* text;
        int32_t code;
        const char* address;
    };
    const Case cases[] = {
        {"127.0.0.1", NETMGT_OK, "127.0.0.1 162"},
        {"127.0.0.1:1162", NETMGT_OK, "127.0.0.1 1162"},
        {"::1", NETMGT_OK, "::1 162"},
        {"[::1]:2000", NETMGT_OK, "::1 2000"},
        {"snmp://c@[::1]:3000/", NETMGT_OK, "::1 3000"},
        {"localhost:5", NETMGT_OK, "127.0.0.1 5"},
        {"[127.0.0.1]", NETMGT_ERR_DESTINATION, ""},
        {"[localhost]", NETMGT_ERR_DESTINATION, ""},
        {"1::2::3", NETMGT_ERR_DESTINATION, ""},
        {"udp:localhost:7", NETMGT_OK, "127.0.0.1 7"},
        {"udp6:[::1]:8", NETMGT_OK, "::1 8"},
    };
    for (const Case& c : cases) {
        int32_t code;
        EXPECT_EQ(resolved(c.text, &code), c.address) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
    }
}

// Whatever the parser makes of a text, what stands between its scheme and
// its last '@' is never shown.
TEST(Destination, MessagesNeverShowTheCommunity) {
    // Many of these do not parse. They are here because a mistyped text is the one most likely to
    // be shown in a message, and the secret in it must be hidden all the same.
    const char* texts[] = {
        "snmp://s3cret@host:99/",
        "snmp://s3cret@",
        "SNMP://s3cret@b@host",
        "snmp://host/s3cret@y",
        "s3cret@host:162",
        "udp://s3cret@127.0.0.1",
        "snmp:/s3cret@127.0.0.1",
        "pa/s3cret@127.0.0.1",
        "snmp://pa/s3cret@127.0.0.1:16999",
        "udp:s3cret@host",
        "//s3cret@host",
        "snmp://s3cret\n@host",
        "snmp://[::1]/s3cret@x",
        "-s3cret@host",
        "tcp:s3cret@host",
        "snmp://s3cret@host/x@y",
    };
    for (const char* text : texts) {
        // Large enough for every text in the list, so that a missing secret is due to the hiding
        // and not to a cut.
        char out[600];
        describe(text, out);
        EXPECT_EQ(std::string(out).find("s3cret"), std::string::npos) << out;
        EXPECT_NE(std::string(out).find("***"), std::string::npos) << out;
        DestinationParts parts;
        const Problem problem = parse_destination(text, &parts);
        // The reason of a refusal is shown too, so it must not quote the text.
        if (!problem.ok()) {
            EXPECT_EQ(std::string(problem.reason).find("s3cret"),
                      std::string::npos);
        }
    }
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"snmp://s3cret@host:99/", "snmp://***@host:99/"},
        {"SNMP://a@b@host", "SNMP://***@host"},
        {"snmp://host/x@y", "snmp://***@y"},
        {"udp://s3cret@127.0.0.1", "udp://***@127.0.0.1"},
        {"snmp:/s3cret@127.0.0.1", "snmp:/***@127.0.0.1"},
        {"pa/ss@127.0.0.1", "***@127.0.0.1"},
        {"s3cret@host:162", "***@host:162"},
        {"//s3cret@host", "***@host"},
        {"host:162", "host:162"},
        {"h\x1b[2Jst\n:1", "h\\x1b[2Jst\\x0a:1"},
        {"st\x7f@\tx", "***@\\x09x"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        char out[128];
        describe(c.text, out);
        EXPECT_STREQ(out, c.shown) << c.text;
    }
    // A text too long to show whole says so, and a cut never splits an
    // escaped byte.
    char out[8];
    describe("station-one", out);
    EXPECT_STREQ(out, "stat...");
    // The newline would be shown as the four characters \x0a. After "ab" only two places are left
    // before the dots, so the whole escape is dropped, and the result is shorter than the buffer
    // allows.
    describe("ab\ncdefgh", out);
    EXPECT_STREQ(out, "ab...");
    // A scheme that fills the buffer alone is cut as well, and says so.
    describe("snmp://a%40b%2fc@[::1]:99/", out);
    EXPECT_STREQ(out, "snmp...");
}

}  // namespace
