// The BER encoder against byte vectors worked out by hand from X.690.
#include "wire/ber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/hex.h"

namespace {

using netmgt::BerWriter;

// One row: a function that writes into a fresh writer, and the expected bytes as hex, where spaces
// are for the reader's eye.
struct Golden {
    const char* what;
    void (*encode)(BerWriter*);
    const char* bytes;
};

// Runs one encoder on an empty buffer and returns the bytes written as hex without spaces. cap
// must hold the whole output, because an overflow fails the test here.
std::string encoded(void (*encode)(BerWriter*), size_t cap = 512) {
    std::vector<uint8_t> buf(cap);
    BerWriter w = netmgt::ber_writer(buf.data(), buf.size());
    encode(&w);
    EXPECT_FALSE(w.overflow);
    return hex_of(buf.data(), w.len);
}

void check(const Golden* begin, const Golden* end) {
    for (const Golden* g = begin; g != end; g++) {
        // Converting the expected text to bytes and back drops its spaces, so it compares with
        // what encoded returns. spaced_hex puts them back for the failure message.
        const std::string want = hex_of(bytes_of_hex(g->bytes));
        const std::string got = encoded(g->encode);
        EXPECT_EQ(got, want) << g->what << "\n  want " << spaced_hex(want)
                             << "\n  got  " << spaced_hex(got);
    }
}

// Takes a whole array and passes its two ends to the loop above, so no row count is written by
// hand.
template <size_t N>
void check(const Golden (&table)[N]) {
    check(table, table + N);
}

// The value is a template argument because a table row holds a plain function pointer, which can't
// carry one.
template <int64_t V>
void integer(BerWriter* w) {
    netmgt::ber_put_integer(w, netmgt::kTagInteger, V);
}

template <size_t N>
void length(BerWriter* w) {
    netmgt::ber_put_length(w, N);
}

TEST(Ber, Lengths) {
    // Up to 127 the length is a single byte. From 128 on the first byte is 0x80 plus the number of
    // length bytes after it, so 65536 (0x010000) gives 83 01 00 00.
    const Golden table[] = {
        {"0", length<0>, "00"},
        {"127", length<127>, "7f"},
        {"128", length<128>, "81 80"},
        {"255", length<255>, "81 ff"},
        {"256", length<256>, "82 01 00"},
        {"65535", length<65535>, "82 ff ff"},
        {"65536", length<65536>, "83 01 00 00"},
    };
    check(table);
    // The same edges against ber_length_size, which must change size where the writer does. The
    // longest form here takes 4 of the 8 bytes.
    for (size_t n : {0, 127, 128, 255, 256, 65535, 65536}) {
        std::vector<uint8_t> buf(8);
        BerWriter w = netmgt::ber_writer(buf.data(), buf.size());
        netmgt::ber_put_length(&w, n);
        EXPECT_EQ(w.len, netmgt::ber_length_size(n)) << n;
    }
}

TEST(Ber, Integers) {
    // The top bit of the first content byte is the sign. 128 is 00 80, since 80 alone means -128,
    // and -129 needs ff 7f because 7f alone means 127. 2^32-1 takes five bytes for the same
    // reason.
    const Golden table[] = {
        {"0", integer<0>, "02 01 00"},
        {"127", integer<127>, "02 01 7f"},
        {"128", integer<128>, "02 02 00 80"},
        {"255", integer<255>, "02 02 00 ff"},
        {"256", integer<256>, "02 02 01 00"},
        {"-1", integer<-1>, "02 01 ff"},
        {"-128", integer<-128>, "02 01 80"},
        {"-129", integer<-129>, "02 02 ff 7f"},
        {"2^31-1", integer<2147483647>, "02 04 7f ff ff ff"},
        {"-2^31", integer<-2147483648LL>, "02 04 80 00 00 00"},
        {"2^32-1", integer<4294967295LL>, "02 05 00 ff ff ff ff"},
    };
    check(table);
}

// V is unsigned and reaches the encoder as a positive number, so 4294967295 gets a leading 00
// instead of turning into -1.
template <uint8_t Tag, uint32_t V>
void unsigned32(BerWriter* w) {
    netmgt::ber_put_integer(w, Tag, V);
}

TEST(Ber, UnsignedApplicationTypesShareTheIntegerEncoder) {
    const Golden table[] = {
        {"Counter32 2^32-1", unsigned32<netmgt::kTagCounter32, 4294967295u>,
         "41 05 00 ff ff ff ff"},
        {"Gauge32 2^31", unsigned32<netmgt::kTagGauge32, 2147483648u>,
         "42 05 00 80 00 00 00"},
        {"TimeTicks 0", unsigned32<netmgt::kTagTimeTicks, 0>, "43 01 00"},
        {"TimeTicks 360000", unsigned32<netmgt::kTagTimeTicks, 360000>,
         "43 03 05 7e 40"},
    };
    check(table);
}

// The arcs are unpacked into a local array, so at least one arc must be given.
template <uint32_t... Arcs>
void oid(BerWriter* w) {
    const uint32_t arcs[] = {Arcs...};
    netmgt::ber_put_object_id(w, arcs, sizeof...(Arcs));
}

TEST(Ber, ObjectIdentifiers) {
    // Arcs are written in groups of seven bits, with the top bit set on every byte but the last:
    // 128 is 81 00 and 16384 is 81 80 00. The first two arcs share one number, so 2.999 starts
    // with 80 + 999 = 1079, or 88 37.
    const Golden table[] = {
        {"1.3", oid<1, 3>, "06 01 2b"},
        {"1.3.6.1.2.1.1.3.0", oid<1, 3, 6, 1, 2, 1, 1, 3, 0>,
         "06 08 2b 06 01 02 01 01 03 00"},
        {"arc 127", oid<1, 3, 127>, "06 02 2b 7f"},
        {"arc 128", oid<1, 3, 128>, "06 03 2b 81 00"},
        {"arc 16383", oid<1, 3, 16383>, "06 03 2b ff 7f"},
        {"arc 16384", oid<1, 3, 16384>, "06 04 2b 81 80 00"},
        {"arc 2^32-1", oid<1, 3, 4294967295u>, "06 06 2b 8f ff ff ff 7f"},
        {"0.39", oid<0, 39>, "06 01 27"},
        {"2.999", oid<2, 999>, "06 02 88 37"},
        {"2.(2^32-1)", oid<2, 4294967295u>, "06 05 90 80 80 80 4f"},
    };
    check(table);
}

// A null pointer with length 0 is a valid empty string and must still give the header 04 00.
void empty_octets(BerWriter* w) {
    netmgt::ber_put_octets(w, netmgt::kTagOctetString, nullptr, 0);
}

void abc_octets(BerWriter* w) {
    netmgt::ber_put_octets(w, netmgt::kTagOctetString, "abc", 3);
}

// A header comes before its content, so the length has to be known in advance. ber_integer_size(1)
// is 3, tag and length included, and the empty a7 element adds 2, which gives 30 05.
void nested(BerWriter* w) {
    netmgt::ber_put_header(w, netmgt::kTagSequence,
                           netmgt::ber_integer_size(1) + 2);
    netmgt::ber_put_integer(w, netmgt::kTagInteger, 1);
    netmgt::ber_put_header(w, 0xA7, 0);
}

// Writes a header with nothing after it: the writer doesn't wait for the N bytes it has announced.
template <size_t N>
void header(BerWriter* w) {
    netmgt::ber_put_header(w, netmgt::kTagSequence, N);
}

TEST(Ber, OctetStringsAndHeaders) {
    const Golden table[] = {
        {"empty octet string", empty_octets, "04 00"},
        {"abc", abc_octets, "04 03 61 62 63"},
        {"nested", nested, "30 05 02 01 01 a7 00"},
        {"header 127", header<127>, "30 7f"},
        {"header 128", header<128>, "30 81 80"},
        {"header 256", header<256>, "30 82 01 00"},
    };
    check(table);
}

// The size functions are what callers write lengths from: each must say
// exactly what its writer writes.
TEST(Ber, SizesAgreeWithWhatIsWritten) {
    const int64_t integers[] = {
        0,    1,    127,   128,    255,        256,           -1,
        -128, -129, 65535, -65536, 2147483647, -2147483648LL, 4294967295LL};
    for (int64_t v : integers) {
        uint8_t buf[16];
        BerWriter w = netmgt::ber_writer(buf, sizeof buf);
        netmgt::ber_put_integer(&w, netmgt::kTagInteger, v);
        EXPECT_EQ(netmgt::ber_integer_size(v), w.len) << v;
    }
    // These identifiers cover one-byte and multi-byte first subidentifiers and arcs at the septet
    // edges, where a size function would first disagree with the writer.
    const std::vector<std::vector<uint32_t>> oids = {
        {1, 3},
        {0, 39},
        {2, 999},
        {2, 4294967295u},
        {1, 3, 6, 1, 127},
        {1, 3, 128, 16383, 16384, 4294967295u},
    };
    for (const std::vector<uint32_t>& arcs : oids) {
        uint8_t buf[64];
        BerWriter w = netmgt::ber_writer(buf, sizeof buf);
        netmgt::ber_put_object_id(&w, arcs.data(), arcs.size());
        EXPECT_EQ(netmgt::ber_object_id_size(arcs.data(), arcs.size()), w.len)
            << hex_of(buf, w.len);
    }
    for (size_t n : {0, 1, 127, 128, 255, 256, 65535, 65536}) {
        std::vector<uint8_t> content(n, 0);
        // 8 spare bytes are enough for the header, which takes 5 at 65536: the tag and 83 01 00
        // 00. ber_element_size(n) counts header and content, so 128 gives 131.
        std::vector<uint8_t> buf(n + 8);
        BerWriter w = netmgt::ber_writer(buf.data(), buf.size());
        netmgt::ber_put_octets(&w, netmgt::kTagOctetString, content.data(), n);
        EXPECT_EQ(netmgt::ber_element_size(n), w.len) << n;
    }
}

TEST(Ber, OverflowIsReportedAndNothingIsWrittenPastTheBuffer) {
    struct Case {
        const char* what;
        void (*encode)(BerWriter*);
        size_t cap;
    };
    // Each capacity is smaller than its output. integer<128> writes 02 02 00 80, 4 bytes into 3;
    // the OID needs 8 bytes and gets 7; the empty string still needs 2 and gets none.
    const Case cases[] = {
        {"integer in 2 bytes", integer<128>, 3},
        {"length in 2 bytes", length<256>, 2},
        {"octets", abc_octets, 4},
        {"oid", oid<1, 3, 4294967295u>, 7},
        {"header in 3 bytes", header<256>, 2},
        {"empty buffer", empty_octets, 0},
    };
    for (const Case& c : cases) {
        // The writer is told about cap bytes, but the vector has 16 more filled with 0xEE. A write
        // past the limit lands in memory the test owns and shows up as a changed byte.
        std::vector<uint8_t> buf(c.cap + 16, 0xEE);
        BerWriter w = netmgt::ber_writer(buf.data(), c.cap);
        c.encode(&w);
        EXPECT_TRUE(w.overflow) << c.what;
        // The length must stay within the capacity after an overflow too, because a caller may use
        // it to read the buffer.
        EXPECT_LE(w.len, c.cap) << c.what;
        for (size_t i = c.cap; i < buf.size(); i++) {
            ASSERT_EQ(buf[i], 0xEE) << c.what << ": byte " << i << " written";
        }
    }
    // Exactly enough room is no overflow.
    uint8_t buf[4];
    // 128 encodes to 02 02 00 80, exactly the 4 bytes there are, so a limit check that is off by
    // one fails here.
    BerWriter w = netmgt::ber_writer(buf, sizeof buf);
    netmgt::ber_put_integer(&w, netmgt::kTagInteger, 128);
    EXPECT_FALSE(w.overflow);
    EXPECT_EQ(w.len, 4u);
}

}  // namespace
