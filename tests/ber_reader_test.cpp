// The strict BER reader: what each read gives for vectors worked out by hand
// from X.690, the malformed elements it refuses without moving, and that it
// reads back what the encoder writes.
#include "wire/ber_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/hex.h"
#include "wire/ber.h"

namespace {

using netmgt::BerReader;

// One read; on success *shown is what it gave, as text.
using Read = bool (*)(BerReader*, std::string* shown);

// The tag is a template argument so that each instantiation has the plain function type Read and
// fits in a table row. The content view is shown as spaced hex, so 04 02 61 62 gives "61 62" and
// an element with no content gives "".
template <uint8_t Tag>
bool element(BerReader* r, std::string* shown) {
    BerReader content;
    // content has no value of its own before the read, so it is looked at only once the read has
    // succeeded.
    if (!netmgt::ber_read_element(r, Tag, &content)) {
        return false;
    }
    *shown = spaced_hex(hex_of(content.data, content.len));
    return true;
}

// Shows the tag and the content together, since this read takes whatever tag comes: a2 01 07 gives
// "a2: 07". With no content the text ends in a space, as in "80: ".
bool any(BerReader* r, std::string* shown) {
    uint8_t tag;
    BerReader content;
    if (!netmgt::ber_read_any(r, &tag, &content)) {
        return false;
    }
    *shown =
        hex_of(&tag, 1) + ": " + spaced_hex(hex_of(content.data, content.len));
    return true;
}

// No tag is passed here, so the tag rule is the read's own: 04 is taken and the constructed form
// 24 is refused.
bool octets(BerReader* r, std::string* shown) {
    BerReader bytes;
    if (!netmgt::ber_read_octet_string(r, &bytes)) {
        return false;
    }
    *shown = spaced_hex(hex_of(bytes.data, bytes.len));
    return true;
}

// The caller names the tag and the decoding stays the same, so one function serves INTEGER (02)
// and an implicitly tagged field such as 80 01 05, which gives "5".
template <uint8_t Tag>
bool int32(BerReader* r, std::string* shown) {
    int32_t value;
    if (!netmgt::ber_read_int32(r, Tag, &value)) {
        return false;
    }
    *shown = std::to_string(value);
    return true;
}

// The value is printed as unsigned, so 41 05 00 80 00 00 00 shows 2147483648 and not a negative
// number.
template <uint8_t Tag>
bool uint32(BerReader* r, std::string* shown) {
    uint32_t value;
    if (!netmgt::ber_read_uint32(r, Tag, &value)) {
        return false;
    }
    *shown = std::to_string(value);
    return true;
}

// Writes a dot before each arc but the first; an identifier without arcs gives "".
std::string dotted(const netmgt::ObjectId& oid) {
    std::string out;
    for (size_t i = 0; i < oid.count; i++) {
        out += (i ? "." : "") + std::to_string(oid.arcs[i]);
    }
    return out;
}

bool oid(BerReader* r, std::string* shown) {
    netmgt::ObjectId value;
    if (!netmgt::ber_read_object_id(r, &value)) {
        return false;
    }
    *shown = dotted(value);
    return true;
}

// want is a pointer so that null (refused) differs from "" (accepted with empty content). It
// doesn't own its text: a row that takes c_str() of a local string needs that string to outlive
// the table. bytes is a std::string because some rows build their input at run time.
struct Case {
    const char* what;
    Read read;
    std::string bytes;  // hex
    const char* want;   // null: refused
};

// Checks one read of the whole input, and that:
//  - a refused read leaves the view as it was;
//  - an accepted one consumes exactly its element: with a byte after it,
//    that byte alone is left;
//  - every proper prefix of an accepted element is refused.
void check(const Case& c) {
    const std::vector<uint8_t> in = bytes_of_hex(c.bytes);
    SCOPED_TRACE(std::string(c.what) + ": " + spaced_hex(hex_of(in)));
    // The reader is a view into in and moves by changing its data and len, which is why both are
    // compared below to tell whether it moved.
    BerReader r = netmgt::ber_reader(in.data(), in.size());
    std::string shown;
    const bool ok = c.read(&r, &shown);
    if (c.want == nullptr) {
        EXPECT_FALSE(ok) << "accepted, gave " << shown;
        EXPECT_EQ(r.data, in.data());
        EXPECT_EQ(r.len, in.size());
        return;
    }
    // A failed ASSERT leaves only this call of check, so the table's remaining rows still run.
    ASSERT_TRUE(ok) << "refused";
    EXPECT_EQ(shown, c.want);
    EXPECT_TRUE(netmgt::ber_at_end(r));

    // The extra byte tells a read that stops at the element's length from one that takes the rest
    // of the input. For 04 02 61 62 the view must end up at offset 4 with one byte left.
    std::vector<uint8_t> longer = in;
    longer.push_back(0xEE);
    BerReader more = netmgt::ber_reader(longer.data(), longer.size());
    ASSERT_TRUE(c.read(&more, &shown));
    EXPECT_EQ(shown, c.want);
    EXPECT_EQ(more.data, longer.data() + in.size());
    EXPECT_EQ(more.len, 1u);

    // Cuts the element at each length from 0 to one byte short. Each prefix is copied into a
    // vector of its own size, so the bytes cut off don't lie behind it where a read could still
    // find them. The length must stay n, as for any refused read.
    for (size_t n = 0; n < in.size(); n++) {
        std::vector<uint8_t> prefix(in.begin(), in.begin() + n);
        BerReader p = netmgt::ber_reader(prefix.data(), prefix.size());
        EXPECT_FALSE(c.read(&p, &shown)) << "prefix of " << n << " bytes";
        EXPECT_EQ(p.len, n);
    }
}

// Deduces the row count from the array, so a table can grow without a count to update. The call
// inside picks the overload for one Case.
template <size_t N>
void check(const Case (&cases)[N]) {
    for (const Case& c : cases) {
        check(c);
    }
}

TEST(BerReader, TagsAndLengths) {
    // 600 hex digits are 300 bytes of 0xaa, and 300 is 0x012c, hence the length octets 82 01 2c.
    // big_shown is a named string because its row keeps a pointer into it.
    const std::string big(300 * 2, 'a');
    const std::string big_shown = spaced_hex(big);
    // BER allows a length in more octets than it needs, so 04 81 02 is read like 04 02. Four
    // length octets are the most taken: 84 00 00 00 01 passes and 85 is refused although it also
    // says 1. For the wrap rows the header is 6 bytes: 6 + (2^32-6) is 0 in 32 bits and 6 +
    // (2^32-1) is 5, and both would seem to fit in the 7 bytes given.
    const Case cases[] = {
        {"empty content", element<0x04>, "04 00", ""},
        {"short length", element<0x04>, "04 02 61 62", "61 62"},
        {"constructed", element<0x30>, "30 03 02 01 05", "02 01 05"},
        {"long form", element<0x04>, "04 81 02 61 62", "61 62"},
        {"long form, 2 octets", element<0x04>, "04 82 00 02 61 62", "61 62"},
        {"long form, 4 octets", element<0x04>, "04 84 00 00 00 01 61", "61"},
        {"300 bytes", element<0x04>, "04 82 01 2c" + big, big_shown.c_str()},
        {"any tag", any, "a2 01 07", "a2: 07"},
        {"context primitive", any, "80 00", "80: "},
        {"octet string", octets, "04 01 ff", "ff"},

        {"nothing", any, "", nullptr},
        {"tag without length", any, "04", nullptr},
        {"other tag", element<0x04>, "05 00", nullptr},
        {"constructed octet string", octets, "24 03 04 01 61", nullptr},
        // Tag numbers 2 and 1 written in a second tag byte.
        {"multi-byte tag", any, "1f 02 01 00", nullptr},
        {"multi-byte context tag", any, "bf 01 00", nullptr},
        {"end-of-contents", any, "00 00", nullptr},
        {"indefinite length", any, "30 80 02 01 05 00 00", nullptr},
        {"5 length octets", any, "04 85 00 00 00 00 01 61", nullptr},
        {"reserved 0xff length", any, "04 ff 61", nullptr},
        {"length octets missing", any, "04 82 00", nullptr},
        {"length past the end", any, "04 03 61 62", nullptr},
        {"long length past the end", any, "04 81 03 61 62", nullptr},
        // 2^32-1 would wrap a 32-bit size computed as header + length.
        {"length 2^32-1", any, "04 84 ff ff ff ff 61", nullptr},
        {"length 2^32-6", any, "04 84 ff ff ff fa 61", nullptr},
    };
    check(cases);
}

TEST(BerReader, Integers) {
    // An integer must use its shortest form: 00 is needed before 80, where it keeps 128 positive,
    // but not before 7f, so 02 02 00 7f is refused. An unsigned value from 2^31 up therefore takes
    // five content bytes, and four bytes of ff are -1, which no Counter32 holds. 360000 is
    // 0x057e40, hence 05 7e 40.
    const Case cases[] = {
        {"0", int32<0x02>, "02 01 00", "0"},
        {"127", int32<0x02>, "02 01 7f", "127"},
        {"128", int32<0x02>, "02 02 00 80", "128"},
        {"-1", int32<0x02>, "02 01 ff", "-1"},
        {"-128", int32<0x02>, "02 01 80", "-128"},
        {"-129", int32<0x02>, "02 02 ff 7f", "-129"},
        {"2^31-1", int32<0x02>, "02 04 7f ff ff ff", "2147483647"},
        {"-2^31", int32<0x02>, "02 04 80 00 00 00", "-2147483648"},
        {"implicit tag", int32<0x80>, "80 01 05", "5"},
        {"Counter32 0", uint32<0x41>, "41 01 00", "0"},
        {"Counter32 2^31", uint32<0x41>, "41 05 00 80 00 00 00", "2147483648"},
        {"Gauge32 2^32-1", uint32<0x42>, "42 05 00 ff ff ff ff", "4294967295"},
        {"TimeTicks 360000", uint32<0x43>, "43 03 05 7e 40", "360000"},

        {"no content", int32<0x02>, "02 00", nullptr},
        {"leading zero", int32<0x02>, "02 02 00 7f", nullptr},
        {"leading ff", int32<0x02>, "02 02 ff 80", nullptr},
        {"leading zeros, unsigned", uint32<0x41>, "41 06 00 00 ff ff ff ff",
         nullptr},
        {"2^31", int32<0x02>, "02 05 00 80 00 00 00", nullptr},
        {"-2^31-1", int32<0x02>, "02 05 ff 7f ff ff ff", nullptr},
        {"2^32", uint32<0x41>, "41 05 01 00 00 00 00", nullptr},
        {"2^63-1", int32<0x02>, "02 08 7f ff ff ff ff ff ff ff", nullptr},
        {"negative Counter32", uint32<0x41>, "41 01 ff", nullptr},
        {"2^32-1 in four bytes is -1", uint32<0x41>, "41 04 ff ff ff ff",
         nullptr},
        {"Counter32 as INTEGER", int32<0x02>, "41 01 01", nullptr},
        {"INTEGER as Counter32", uint32<0x41>, "02 01 01", nullptr},
        {"constructed", int32<0x02>, "22 03 02 01 01", nullptr},
    };
    check(cases);
}

TEST(BerReader, ObjectIdentifiers) {
    // 2b holds two arcs (43 = 1*40 + 3) and the loop adds 126 single-byte arcs: 128 arcs in 127
    // (0x7f) content bytes.
    std::string arcs128 = "06 7f 2b";
    std::string dotted128 = "1.3";
    for (int i = 2; i < 128; i++) {
        arcs128 += " 01";
        dotted128 += ".1";
    }
    // One arc more makes 128 content bytes, which needs the long length form 81 80. That form is
    // accepted elsewhere, so the refusal here comes from the number of arcs.
    std::string arcs129 = "06 81 80 2b";
    for (int i = 2; i < 129; i++) {
        arcs129 += " 01";
    }
    // The first subidentifier is 40*X + Y, with X at most 2: 0x4f (79) is 1.39 and 0x50 (80) is
    // 2.0. Under 2 it may pass 32 bits: 2.(2^32-1) is 2^32 + 79, written 90 80 80 80 4f, while one
    // more, ending in 50, is refused. 2^35 is there because its low 32 bits are zero, so a 32-bit
    // sum would give arc 0 without any sign of trouble.
    const Case cases[] = {
        {"1.3", oid, "06 01 2b", "1.3"},
        {"sysUpTime.0", oid, "06 08 2b 06 01 02 01 01 03 00",
         "1.3.6.1.2.1.1.3.0"},
        {"0.0", oid, "06 01 00", "0.0"},
        {"0.39", oid, "06 01 27", "0.39"},
        {"1.0", oid, "06 01 28", "1.0"},
        {"1.39", oid, "06 01 4f", "1.39"},
        {"2.0", oid, "06 01 50", "2.0"},
        {"2.40", oid, "06 01 78", "2.40"},
        {"2.999", oid, "06 02 88 37", "2.999"},
        {"arc 128", oid, "06 03 2b 81 00", "1.3.128"},
        {"arc 2^32-1", oid, "06 06 2b 8f ff ff ff 7f", "1.3.4294967295"},
        {"2.(2^32-1)", oid, "06 05 90 80 80 80 4f", "2.4294967295"},
        {"128 arcs", oid, arcs128, dotted128.c_str()},

        {"empty", oid, "06 00", nullptr},
        {"other tag", oid, "04 01 2b", nullptr},
        {"0x80 leading septet", oid, "06 03 2b 80 01", nullptr},
        {"0x80 leading the first", oid, "06 02 80 2b", nullptr},
        {"last subidentifier unfinished", oid, "06 02 2b 81", nullptr},
        {"arc 2^32", oid, "06 06 2b 90 80 80 80 00", nullptr},
        {"arc 2^35 in 36 bits", oid, "06 07 2b 81 80 80 80 80 00", nullptr},
        {"2.2^32", oid, "06 05 90 80 80 80 50", nullptr},
        {"129 arcs", oid, arcs129, nullptr},
    };
    check(cases);
}

TEST(BerReader, ReadsBackWhatTheEncoderWrites) {
    struct Value {
        uint8_t tag;
        int64_t value;
        bool fits;  // in the reader of that tag's range
    };
    // Values on both sides of each reader's range. The encoder takes a 64-bit value and writes the
    // ones that don't fit too, so the refusal must come from the reader.
    const Value values[] = {
        {0x02, 0, true},
        {0x02, -1, true},
        {0x02, 255, true},
        {0x02, -256, true},
        {0x02, 65535, true},
        {0x02, INT32_MAX, true},
        {0x02, INT32_MIN, true},
        {0x02, int64_t{INT32_MAX} + 1, false},
        {0x02, int64_t{INT32_MIN} - 1, false},
        {0x41, 0, true},
        {0x41, 0x7fffffff, true},
        {0x41, 0x80000000, true},
        {0x43, UINT32_MAX, true},
        {0x42, int64_t{UINT32_MAX} + 1, false},
        {0x42, -1, false},
    };
    for (const Value& v : values) {
        uint8_t buf[16];
        netmgt::BerWriter w = netmgt::ber_writer(buf, sizeof buf);
        netmgt::ber_put_integer(&w, v.tag, v.value);
        BerReader r = netmgt::ber_reader(buf, w.len);
        bool ok;
        // got is 64 bits wide so that it holds an int32_t or a uint32_t unchanged and can be
        // compared with the value written.
        int64_t got = 0;
        if (v.tag == 0x02) {
            int32_t x;
            ok = netmgt::ber_read_int32(&r, v.tag, &x);
            got = x;
        } else {
            uint32_t x;
            ok = netmgt::ber_read_uint32(&r, v.tag, &x);
            got = x;
        }
        EXPECT_EQ(ok, v.fits)
            << v.value << ": " << spaced_hex(hex_of(buf, w.len));
        if (ok) {
            EXPECT_EQ(got, v.value);
            EXPECT_TRUE(netmgt::ber_at_end(r));
        }
    }

    // 127, 16383 and 2097151 are the largest arcs that fit in one, two and three septets; the arc
    // after each needs one byte more. The longest identifier here takes 24 bytes with its header,
    // well within buf.
    const std::vector<std::vector<uint32_t>> oids = {
        {0, 0},
        {1, 39},
        {2, 40},
        {2, 4294967295u},
        {1, 3, 6, 1, 4, 1, 8072, 9999},
        {1, 3, 0, 127, 128, 16383, 16384, 2097151, 2097152, 4294967295u},
    };
    for (const std::vector<uint32_t>& arcs : oids) {
        uint8_t buf[64];
        netmgt::BerWriter w = netmgt::ber_writer(buf, sizeof buf);
        netmgt::ber_put_object_id(&w, arcs.data(), arcs.size());
        BerReader r = netmgt::ber_reader(buf, w.len);
        netmgt::ObjectId got;
        ASSERT_TRUE(netmgt::ber_read_object_id(&r, &got))
            << spaced_hex(hex_of(buf, w.len));
        EXPECT_TRUE(netmgt::oid_equal(got, arcs.data(), arcs.size()))
            << dotted(got);
    }
}

TEST(BerReader, WalksASequence) {
    // SEQUENCE { INTEGER 5, OCTET STRING "ab", NULL } then a Counter32.
    const std::vector<uint8_t> in =
        bytes_of_hex("30 09 02 01 05 04 02 61 62 05 00 41 01 07");
    BerReader r = netmgt::ber_reader(in.data(), in.size());
    uint8_t tag = 0;
    ASSERT_TRUE(netmgt::ber_peek_tag(r, &tag));
    EXPECT_EQ(tag, 0x30);
    BerReader seq;
    // This moves r past the whole sequence at once and leaves seq as a view of its 9 content bytes
    // (3 + 4 + 2). From here the two views move independently.
    ASSERT_TRUE(netmgt::ber_read_element(&r, 0x30, &seq));
    int32_t i;
    BerReader s;
    BerReader null_content;
    ASSERT_TRUE(netmgt::ber_read_int32(&seq, 0x02, &i));
    ASSERT_TRUE(netmgt::ber_read_octet_string(&seq, &s));
    EXPECT_FALSE(netmgt::ber_at_end(seq));
    ASSERT_TRUE(netmgt::ber_read_element(&seq, 0x05, &null_content));
    EXPECT_TRUE(netmgt::ber_at_end(seq));
    // seq is empty now although 41 follows in the buffer; a peek that looked past the view would
    // find that byte.
    EXPECT_FALSE(netmgt::ber_peek_tag(seq, &tag));
    EXPECT_EQ(i, 5);
    // s points into in and isn't terminated, so the string is built from its length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.data), s.len), "ab");
    EXPECT_EQ(null_content.len, 0u);
    // The sequence's content ends where its length says, not at the
    // datagram's end.
    ASSERT_TRUE(netmgt::ber_peek_tag(r, &tag));
    EXPECT_EQ(tag, 0x41);
    uint32_t c;
    ASSERT_TRUE(netmgt::ber_read_uint32(&r, 0x41, &c));
    EXPECT_EQ(c, 7u);
    EXPECT_TRUE(netmgt::ber_at_end(r));
}

}  // namespace
