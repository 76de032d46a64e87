// The program's conversions: priority words, value texts, O and X splitting,
// and input as messages show it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attribute.h"
#include "decimal_float.h"
#include "priority.h"
#include "support/hex.h"
#include "text/shown_text.h"
#include "value_text.h"

namespace {

using netmgt::append_shown;
using netmgt::shown_into;
using netmgt::TextBuffer;

// Each word counts only in its full, short or one-letter spelling, and only in all lower or all
// upper case. An empty word reads as low, 1. Everything else gives 3, so "high" is matched by no
// rule that a typing slip would miss: "Low", "low " with its space, and the digits "1" and "2" all
// give 3 as well.
TEST(TrapPriority, WordsMapToCodes) {
    struct Case {
        const char* word;
        int32_t code;
    };
    const Case cases[] = {
        {"low", 1},    {"lo", 1},   {"l", 1},       {"LOW", 1},
        {"LO", 1},     {"L", 1},    {"", 1},        {"medium", 2},
        {"med", 2},    {"m", 2},    {"MEDIUM", 2},  {"MED", 2},
        {"M", 2},      {"Low", 3},  {"Medium", 3},  {"lOW", 3},
        {"lowest", 3}, {"low ", 3}, {"mediums", 3}, {"high", 3},
        {"1", 3},      {"2", 3},    {"3", 3},       {" low", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VELM_TrapPriority(c.word), c.code) << "'" << c.word << "'";
    }
}

// Reading skips leading white space, takes one sign and stops at the first character that is no
// digit, so "12abc" is 12. A text without digits, even an empty one, succeeds with 0. Only a
// number outside the range passed in is refused.
TEST(ValueText, DecimalReadsLikeAtolWithinTheGivenRange) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    };
    // The accepted range runs from the lowest signed to the highest unsigned 32-bit number, so one
    // reader serves both kinds: 4294967295 and -2147483648 pass, and one step beyond either is
    // refused. The long row of zeros shows that the value decides, not the count of digits; the
    // last row is past 64 bits too.
    const Case cases[] = {
        {"3", true, 3},
        {"12abc", true, 12},
        {"abc", true, 0},
        {"", true, 0},
        {" \t\n-7", true, -7},
        {"+5", true, 5},
        {"- 5", true, 0},
        {"4294967295", true, 4294967295},
        {"-2147483648", true, -2147483648},
        {"4294967296", false, 0},
        {"-2147483649", false, 0},
        {"000000000000000000000000000000001", true, 1},
        {"184467440737095516160", false, 0},
    };
    for (const Case& c : cases) {
        // No row expects -99, so a reader that returned true without storing a value would fail
        // the comparison below.
        int64_t v = -99;
        EXPECT_EQ(read_decimal(c.text, kMinInteger32, kMaxInteger32, &v), c.ok)
            << "'" << c.text << "'";
        // On a refusal the 0 in the table is only filler: what the reader leaves in v then is not
        // checked.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << "'" << c.text << "'";
        }
    }
}

TEST(ValueText, HexReadsLikeScanfWithin32Bits) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    // The 32-bit limit applies to the digits before the sign does. "-ffffffff" therefore passes
    // and wraps to 2^32 - 0xffffffff = 1, while "-100000000" has nine significant digits and is
    // refused. The prefix needs its zero: "x1" stops at the x and gives 0, as does "0x" with no
    // digit after it.
    const Case cases[] = {
        {"0a", true, 0x0a},
        {"1ff", true, 0x1ff},
        {"0x1f", true, 0x1f},
        {"0X2", true, 2},
        {"B", true, 0xb},
        {" 7f", true, 0x7f},
        {"-1", true, 0xffffffff},
        {"+10", true, 0x10},
        {"", true, 0},
        {"g1", true, 0},
        {"0x", true, 0},
        {"0xg", true, 0},
        {"12.5", true, 0x12},
        {"ffffffff", true, 0xffffffff},
        {"000000000ff", true, 0xff},
        {"100000000", false, 0},
        {"-ffffffff", true, 1},
        {"-100000000", false, 0},
        {"-0x10", true, 0xfffffff0},
        {"x1", true, 0},
    };
    for (const Case& c : cases) {
        uint32_t v = 12345;
        EXPECT_EQ(read_hex(c.text, &v), c.ok) << "'" << c.text << "'";
        if (c.ok) {
            EXPECT_EQ(v, c.value) << "'" << c.text << "'";
        }
    }
}

TEST(ValueText, FloatRefusesOnlyFiniteNumbersBeyondSinglePrecision) {
    struct Case {
        const char* text;
        bool ok;
        float value;
    };
    // Too small is not an error: "1e-50" becomes 0 and is accepted, while "1e39" is refused.
    // "1e400" is beyond double as well, so a check made after reading into a double has to treat
    // that infinity as a refusal too.
    const Case cases[] = {
        {"2.5", true, 2.5f},       {"abc", true, 0.0f},
        {"", true, 0.0f},          {" -1.5e2x", true, -150.0f},
        {"3.4e38", true, 3.4e38f}, {"1e-50", true, 0.0f},
        {"1e39", false, 0.0f},     {"-1e39", false, 0.0f},
        {"1e400", false, 0.0f},
    };
    for (const Case& c : cases) {
        float v = 99.0f;
        EXPECT_EQ(read_float(c.text, &v), c.ok) << "'" << c.text << "'";
        if (c.ok) {
            EXPECT_EQ(v, c.value) << "'" << c.text << "'";
        }
    }
    // An infinity spelled out in the text is a value and passes; only a finite number that grew
    // into infinity is refused.
    float v = 0.0f;
    EXPECT_TRUE(read_float("inf", &v));
    EXPECT_TRUE(std::isinf(v));
}

// The bits of the float (or the refusal) that sendtrap sends for each text
// below, written down rather than asked of strtof: round-to-even
// halfway cases, subnormals and the underflow to zero, the largest float
// and the first text past it, other forms strtof reads (infinity, NaN,
// hexadecimal), texts with no number, and more digits than any integer
// holds.
TEST(ValueText, FloatKeepsTheBitsOfHardCases) {
    // Bits are compared because == on floats would hide differences: -0 equals 0, and a NaN equals
    // nothing, not even itself.
    struct Case {
        const char* text;
        bool ok;
        uint32_t bits;
    };
    // 16777217 lies halfway between the floats 16777216 and 16777218 and goes to the one with the
    // even significand, 0x4b800000; 16777219 goes up to 16777220, 0x4b800002. At the top, the
    // integer ending in 447 is just below the midpoint between the largest float and 2^128 and
    // rounds down to 0x7f7fffff; the one ending in 448 is that midpoint, rounds up and is refused.
    const Case cases[] = {
        {"0", true, 0x00000000u},
        {"-0", true, 0x80000000u},
        {"+0", true, 0x00000000u},
        {"-0.0", true, 0x80000000u},
        {"0e999999", true, 0x00000000u},
        {"-0e-999999", true, 0x80000000u},
        {"0.93", true, 0x3f6e147bu},
        {"2.5", true, 0x40200000u},
        {"  2.5", true, 0x40200000u},
        {"\t\n-2.5", true, 0xc0200000u},
        {"2.5xyz", true, 0x40200000u},
        {"16777217", true, 0x4b800000u},
        {"16777219", true, 0x4b800002u},
        {"16777216.000000000001", true, 0x4b800000u},
        {"1.000000059604644775390625", true, 0x3f800000u},
        {"1.0000000596046447753906250000000001", true, 0x3f800001u},
        {"1.00000005960464477539062499999", true, 0x3f800000u},
        {"8388608.5", true, 0x4b000000u},
        {"8388609.5", true, 0x4b000002u},
        {"0.5e-0", true, 0x3f000000u},
        {"1.4e-45", true, 0x00000001u},
        {"1e-45", true, 0x00000001u},
        {"7.006492321624085e-46", true, 0x00000000u},
        {"7.0064923216240862e-46", true, 0x00000001u},
        {"7e-46", true, 0x00000000u},
        {"1e-46", true, 0x00000000u},
        {"1.17549421e-38", true, 0x007fffffu},
        {"1.17549435e-38", true, 0x00800000u},
        {"3e-39", true, 0x0020aac8u},
        {"1e-50", true, 0x00000000u},
        {"1e-400", true, 0x00000000u},
        {"-1e-400", true, 0x80000000u},
        {"3.4028235e38", true, 0x7f7fffffu},
        {"3.40282357e38", false, 0},
        {"340282356779733661637539395458142568447", true, 0x7f7fffffu},
        {"340282356779733661637539395458142568448", false, 0},
        {"1e39", false, 0},
        {"-1e39", false, 0},
        {"1e400", false, 0},
        {"inf", true, 0x7f800000u},
        {"-Infinity", true, 0xff800000u},
        {"nan", true, 0x7fc00000u},
        {"-NAN(123)", true, 0xffc0007bu},
        {"infx", true, 0x7f800000u},
        {"0x1p3", true, 0x41000000u},
        {"0X1.8P1", true, 0x40400000u},
        {"0x1.fffffep127", true, 0x7f7fffffu},
        {"0x1p-149", true, 0x00000001u},
        {"0x1p128", false, 0},
        {"0x", true, 0x00000000u},
        {"0xg", true, 0x00000000u},
        {"", true, 0x00000000u},
        {"abc", true, 0x00000000u},
        {"-", true, 0x00000000u},
        {"+", true, 0x00000000u},
        {".", true, 0x00000000u},
        {"1e", true, 0x3f800000u},
        {"1e+", true, 0x3f800000u},
        {"1e-x", true, 0x3f800000u},
        {".5", true, 0x3f000000u},
        {"5.", true, 0x40a00000u},
        {"-.5e1", true, 0xc0a00000u},
        {"1E2", true, 0x42c80000u},
        {"1e+2", true, 0x42c80000u},
        {"0.1000000000000000000000000000001", true, 0x3dcccccdu},
        {"123456789012345678901234567890", true, 0x6fc77488u},
        {"000000000000000000000000000001", true, 0x3f800000u},
        {"9999999999999999999", true, 0x5f0ac723u},
        {"99999999999999999999", true, 0x60ad78ecu},
        {"12345678901234567890e-5", true, 0x56e0910cu},
        {"1e19", true, 0x5f0ac723u},
        {"1e-19", true, 0x1fec1e4au},
        {"1e20", true, 0x60ad78ecu},
        {"1e-20", true, 0x1e3ce508u},
    };
    for (const Case& c : cases) {
        float v = 0.0f;
        ASSERT_EQ(read_float(c.text, &v), c.ok) << "'" << c.text << "'";
        if (c.ok) {
            uint32_t bits;
            // Copying the bytes reads the float's bits without breaking the aliasing rules, which
            // a pointer cast would do.
            std::memcpy(&bits, &v, sizeof bits);
            EXPECT_EQ(bits, c.bits) << "'" << c.text << "'";
        }
    }
}

// What strtof makes of a text, as the program refuses or keeps it.
struct StrtofReading {
    bool ok;
    // Filled in on a refusal too, where it holds an infinity, so compare it only when ok is true.
    uint32_t bits;
};

StrtofReading by_strtof(const char* text) {
    // strtof sets errno on a range error but does not clear it on success, so a value left from an
    // earlier text would look like a failure of this one.
    errno = 0;
    const float v = std::strtof(text, nullptr);
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // Both conditions are needed. ERANGE alone may also mean underflow, as for "1e-50", which is
    // kept as 0; infinity alone may come from the text "inf", which is kept too. Together they
    // mean a finite number that is too large.
    return {!(errno == ERANGE && std::isinf(v)), bits};
}

// The float reader gives strtof's exact bits (or its refusal) for every
// text: halfway cases between floats, the edges of the range, the most
// digits, exponents past what it rounds itself, other forms, and a
// hundred thousand random texts of the common form.
TEST(ValueText, FloatReadsEveryTextAsStrtofDoes) {
    std::vector<std::string> texts = {
        "16777216",
        "16777217",
        "16777218",
        "16777219",
        "33554433",
        "0.1",
        "-0.1",
        "+.5",
        "5.",
        ".",
        "-",
        "-0",
        "-0.0e5",
        "0e400",
        "1e",
        "1e+",
        "1e-x",
        "1.5E3",
        "1.5e+03",
        "  \t\n2.5",
        "3.40282347e38",
        "3.40282356e38",
        "3.40282357e38",
        "3.4028236e38",
        "340282356779733661637539395458142568448",
        "1.17549435e-38",
        "1.4e-45",
        "1e-19",
        "1e19",
        "1e20",
        "1e-20",
        "9999999999999999999",
        "99999999999999999999",
        "12345678901234567890e-5",
        "0.00000000000000000001",
        "000000000000000000000000000001",
        "0x1p3",
        "0X1.8P1",
        "inf",
        "-Infinity",
        "nan",
        "NAN(123)",
        "1.000000059604644775390625",
        "1.00000005960464477539062",
        "8388608.5",
        "8388609.5",
        "0.5e-0",
        "7e-10",
        "4.7e-38",
    };
    // A xorshift generator with a fixed seed makes the same texts on each run, so a failing text
    // turns up again. The seed must not be zero, since the shifts and xors would then yield zero
    // for ever.
    uint64_t state = 0x9e3779b97f4a7c15u;
    const auto next = [&state](uint64_t n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Gives 0 to n - 1, so n must be at least 1.
        return state % n;
    };
    const char* kSigns[] = {"", "-", "+"};
    for (int i = 0; i < 100000; i++) {
        std::string t(next(3), ' ');
        t += kSigns[next(3)];
        const int digits = static_cast<int>(1 + next(22));
        // The draw runs from 0 to digits + 1, but the loop writes a point only before a digit. The
        // two highest draws therefore give a text without a point: with 3 digits, 0 to 2 place
        // one, while 3 and 4 place none. A point after the last digit comes only from the fixed
        // list, as "5.".
        const int point = static_cast<int>(next(digits + 2));
        for (int k = 0; k < digits; k++) {
            if (k == point) {
                t += '.';
            }
            t += static_cast<char>('0' + next(10));
        }
        // Half the texts get an exponent of 0 to 49 with an optional sign. With up to 22 digits in
        // front, that reaches past both ends of the float range, so refusals and underflow are met
        // as well.
        if (next(2) == 0) {
            t += next(2) == 0 ? 'e' : 'E';
            t += kSigns[next(3)];
            t += std::to_string(next(50));
        }
        // A quarter of the texts end in letters the reader has to stop at. When the text so far is
        // a lone 0, the result "0x1" is a hexadecimal number instead and reads as 1.
        if (next(4) == 0) {
            t += "x1";
        }
        texts.push_back(t);
    }
    size_t read_without_strtof = 0;
    for (const std::string& t : texts) {
        const StrtofReading want = by_strtof(t.c_str());
        float v = 0.0f;
        const bool ok = read_float(t.c_str(), &v);
        // Acceptance is compared first, since the bits mean something only when both readers keep
        // the text.
        ASSERT_EQ(ok, want.ok) << "'" << t << "'";
        if (ok) {
            uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            ASSERT_EQ(bits, want.bits) << "'" << t << "'";
        }
        float own = 0.0f;
        // read_float does not tell how it got its result, so the decimal reader is asked again
        // directly. The comparison adds 1 for each text it settles itself, be it with a value or a
        // refusal, and 0 when it answers other.
        read_without_strtof +=
            read_decimal_float(t.c_str(), &own) != DecimalFloat::other;
    }
    // Most texts of the common form never reach strtof.
    EXPECT_GT(read_without_strtof, texts.size() / 2);
    // Pins one plain text to the decimal reader, which the count above could not do for a
    // particular text.
    float v = 0.0f;
    EXPECT_EQ(read_decimal_float("0.93", &v), DecimalFloat::value);
    EXPECT_EQ(v, 0.93f);
}

struct Filled {
    FillResult result;
    // Its value points into the ValueStorage, or at the caller's text for a string, so both must
    // outlive this struct.
    AttributeRecord record;
};

// The caller supplies the storage because the returned record still points into it; a local one
// here would leave that pointer dangling.
Filled fill(ValueStorage* storage, const char* type, const char* value,
            const char* name = "n") {
    Filled f{};
    f.result = fill_attribute(name, type, value, storage, &f.record);
    return f;
}

// length counts bytes, and they are shown in memory order, so multi-byte numbers depend on the
// host's byte order.
std::string value_hex(const AttributeRecord& r) {
    return hex_of(r.value, static_cast<size_t>(r.length));
}

// Only the second character of the type selects the conversion: "-A", "xA" and "AA" act alike.
// Several letters share a slot, so filling one attribute overwrites the value of an earlier one
// from the same storage. Each case is therefore checked before the next is filled.
TEST(FillAttribute, ScalarLettersSelectTypeSlotAndBytes) {
    ValueStorage s{};
    struct Case {
        const char* type;
        const char* value;
        int32_t code;
        const void* slot;
        std::string bytes;
    };
    const Case cases[] = {
        {"-A", "10.1.2.3", NETMGT_IP_ADDRESS, &s.integer_slot1, "0a010203"},
        {"xA", "nonsense", NETMGT_IP_ADDRESS, &s.integer_slot1, "ffffffff"},
        {"AA", "255.255.255.255", NETMGT_IP_ADDRESS, &s.integer_slot1,
         "ffffffff"},
        {"-C", "4294967295", NETMGT_COUNTER, &s.integer_slot1,
         native_hex<uint32_t>(4294967295u)},
        {"-T", "100", NETMGT_TIMETICKS, &s.integer_slot1,
         native_hex<int32_t>(100)},
        {"-E", "2", NETMGT_ENUMERATION, &s.integer_slot2,
         native_hex<int32_t>(2)},
        {"-G", "7", NETMGT_GAUGE, &s.integer_slot2, native_hex<int32_t>(7)},
        {"-I", "-7", NETMGT_INTEGER, &s.integer_slot2, native_hex<int32_t>(-7)},
        {"-I", "12abc", NETMGT_INTEGER, &s.integer_slot2,
         native_hex<int32_t>(12)},
        {"-U", "1700000000", NETMGT_UNIX_TIME, &s.integer_slot2,
         native_hex<int32_t>(1700000000)},
        {"-F", "2.5", NETMGT_FLOAT, &s.float_slot, native_hex<float>(2.5f)},
        {"-F", "abc", NETMGT_FLOAT, &s.float_slot, "00000000"},
    };
    for (const Case& c : cases) {
        Filled f = fill(&s, c.type, c.value);
        EXPECT_EQ(f.result.status, FillStatus::ok) << c.type << " " << c.value;
        EXPECT_EQ(f.record.type, c.code) << c.type << " " << c.value;
        EXPECT_EQ(f.record.length, 4) << c.type << " " << c.value;
        EXPECT_EQ(f.record.value, c.slot) << c.type << " " << c.value;
        EXPECT_EQ(value_hex(f.record), c.bytes) << c.type << " " << c.value;
    }
}

TEST(FillAttribute, CharacterStringPointsAtTheTextWithItsNul) {
    ValueStorage s{};
    const char text[] = "abc";
    Filled f{};
    f.result = fill_attribute("name", "-S", text, &s, &f.record);
    EXPECT_EQ(f.record.type, NETMGT_STRING);
    EXPECT_EQ(f.record.length, 4);
    // Compares addresses, not characters: the text is not copied, so it has to stay alive and
    // unchanged as long as the record is used.
    EXPECT_EQ(f.record.value, text);
    EXPECT_STREQ(f.record.name, "name");
    f = fill(&s, "-S", "");
    // The NUL is counted, so an empty string still has one byte: "abc" has length 4 and "" has
    // length 1.
    EXPECT_EQ(f.record.length, 1);
}

TEST(FillAttribute, BadTypeArgumentsAreReported) {
    ValueStorage s{};
    struct Case {
        const char* type;
        FillStatus status;
        std::string shown;
    };
    // A type must have exactly two characters. With a wrong length the whole argument is reported;
    // with an unknown letter only that letter is. Letters are case-sensitive, so "-a" is refused
    // although "-A" is valid.
    const Case cases[] = {
        {"-a", FillStatus::type_letter, "a"},
        {"-B", FillStatus::type_letter, "B"},
        {"--", FillStatus::type_letter, "-"},
        {"-AB", FillStatus::type_length, "-AB"},
        {"-", FillStatus::type_length, "-"},
        {"", FillStatus::type_length, ""},
    };
    for (const Case& c : cases) {
        Filled f = fill(&s, c.type, "1", "kept");
        EXPECT_EQ(f.result.status, c.status) << "'" << c.type << "'";
        // The reported text comes with its own length, so it is built from both and not read up to
        // a NUL.
        EXPECT_EQ(std::string(f.result.text, f.result.text_len), c.shown);
        EXPECT_STREQ(f.record.name, "kept") << "the name is copied first";
    }
}

TEST(FillAttribute, NameOf128CharactersIsRefusedWithoutOverrun) {
    ValueStorage s{};
    // The type and value are valid, so the name is the only reason left to refuse.
    const std::string name(300, 'n');
    Filled f = fill(&s, "-I", "1", name.c_str());
    EXPECT_EQ(f.result.status, FillStatus::name_too_long);
}

struct SplitCase {
    const char* text;
    // The expected components in order, 32 bits wide for arcs and octets alike; an empty list
    // means a value of length 0.
    std::vector<uint32_t> values;
};

TEST(ObjectIdentifierText, SplitsAtFullStops) {
    // A final full stop adds nothing, but a leading or doubled one encloses an empty component
    // that reads as 0: "1.3." gives 1, 3 while "1..2" gives 1, 0, 2. By the same rule "." is a
    // single 0. A colon does not separate here, so "1:2.3" reads "1:2" as 1. "-1" wraps to
    // 0xffffffff.
    const SplitCase cases[] = {
        {"", {}},
        {"1.3.6", {1, 3, 6}},
        {"1.3.", {1, 3}},
        {".1", {0, 1}},
        {"1..2", {1, 0, 2}},
        {".", {0}},
        {"..", {0, 0}},
        {"abc.7x", {0, 7}},
        {" 12.+5.-1", {12, 5, 0xffffffff}},
        {"1:2.3", {1, 3}},
        {"4294967295.2147483648", {4294967295u, 2147483648u}},
    };
    for (const SplitCase& c : cases) {
        // Fresh, zeroed storage for each case keeps arcs of an earlier text from passing as this
        // one's.
        ValueStorage s{};
        AttributeRecord r{};
        FillResult result = convert_object_id(c.text, &s, &r);
        EXPECT_EQ(result.status, FillStatus::ok) << "'" << c.text << "'";
        EXPECT_EQ(r.type, NETMGT_OBJECT_ID);
        EXPECT_EQ(r.value, s.arcs);
        // The length is in bytes, four for each arc: "1.3.6" gives 12.
        ASSERT_EQ(r.length, static_cast<int32_t>(4 * c.values.size()))
            << "'" << c.text << "'";
        EXPECT_EQ(std::vector<uint32_t>(s.arcs, s.arcs + c.values.size()),
                  c.values)
            << "'" << c.text << "'";
    }
}

TEST(OctetStringText, SplitsAtColons) {
    // Each component is read as a hexadecimal number and only its low eight bits are kept: "1ff"
    // gives 0xff, "100" gives 0x00 and "-1" gives 0xff. Empty components follow the rule for full
    // stops above, while a full stop is no separator here and ends the number, so "0a.0b" is the
    // single octet 0x0a.
    const SplitCase cases[] = {
        {"", {}},
        {"0a:ff:1", {0x0a, 0xff, 0x01}},
        {"1ff", {0xff}},
        {"100", {0x00}},
        {"0x1f:0X2", {0x1f, 0x02}},
        {"a:B:c", {0x0a, 0x0b, 0x0c}},
        {"12:", {0x12}},
        {"12::34", {0x12, 0x00, 0x34}},
        {"0a.0b", {0x0a}},
        {" 7f", {0x7f}},
        {"-1", {0xff}},
        {"g1:2", {0x00, 0x02}},
        {":", {0x00}},
    };
    for (const SplitCase& c : cases) {
        ValueStorage s{};
        AttributeRecord r{};
        FillResult result = convert_octet_string(c.text, &s, &r);
        EXPECT_EQ(result.status, FillStatus::ok) << "'" << c.text << "'";
        EXPECT_EQ(r.type, NETMGT_OCTET_STRING);
        EXPECT_EQ(r.value, s.octets);
        ASSERT_EQ(r.length, static_cast<int32_t>(c.values.size()))
            << "'" << c.text << "'";
        for (size_t i = 0; i < c.values.size(); i++) {
            EXPECT_EQ(s.octets[i], c.values[i])
                << "'" << c.text << "' octet " << i;
        }
    }
}

TEST(ComponentText, LimitsOfTheFixedStorage) {
    ValueStorage s{};
    AttributeRecord r{};
    // Leading zeros count towards a component's length: 62 zeros and a 5 make 63 characters, the
    // most allowed, though the value is only 5. One character more is refused, even where the
    // value is 0.
    const std::string digits_63 = std::string(62, '0') + "5";
    EXPECT_EQ(convert_object_id(digits_63.c_str(), &s, &r).status,
              FillStatus::ok);
    EXPECT_EQ(s.arcs[0], 5u);
    const std::string digits_64 = "1." + std::string(64, '0');
    FillResult too_long = convert_object_id(digits_64.c_str(), &s, &r);
    EXPECT_EQ(too_long.status, FillStatus::component_too_long);
    // Components are counted from 1, so the long one after "1." is number 2.
    EXPECT_EQ(too_long.component, 2u);

    // One arc and 511 more make 512, which fills the storage with 512 * 4 = 2048 bytes.
    std::string arcs = "1";
    for (int i = 1; i < 512; i++) {
        arcs += ".9";
    }
    EXPECT_EQ(convert_object_id(arcs.c_str(), &s, &r).status, FillStatus::ok);
    EXPECT_EQ(r.length, 2048);
    arcs += ".9";
    FillResult too_many = convert_object_id(arcs.c_str(), &s, &r);
    EXPECT_EQ(too_many.status, FillStatus::too_many_components);
    // Here the number is the limit, not the position of the component that broke it: the text has
    // 513.
    EXPECT_EQ(too_many.component, 512u);

    std::string octets = "1";
    for (int i = 1; i < 1024; i++) {
        octets += ":2";
    }
    EXPECT_EQ(convert_octet_string(octets.c_str(), &s, &r).status,
              FillStatus::ok);
    EXPECT_EQ(r.length, 1024);
    octets += ":";  // a final separator adds no component
    EXPECT_EQ(convert_octet_string(octets.c_str(), &s, &r).status,
              FillStatus::ok);
    // The digit turns the empty end after the last colon into component 1025, one more than the
    // storage holds.
    octets += "3";
    EXPECT_EQ(convert_octet_string(octets.c_str(), &s, &r).status,
              FillStatus::too_many_components);

    // Nine hexadecimal digits do not fit in 32 bits, so the component is refused; only a number
    // that fits is cut to its low eight bits. The reported text is that component alone, not the
    // whole value.
    FillResult wide = convert_octet_string("1:123456789", &s, &r);
    EXPECT_EQ(wide.status, FillStatus::component_out_of_range);
    EXPECT_EQ(wide.component, 2u);
    EXPECT_EQ(std::string(wide.text, wide.text_len), "123456789");
}

// Every byte on its own, against snprintf: below 0x20 and 0x7F as \xHH in
// lower case, all others as they are.
TEST(ShownText, EachByteIsEscapedOrKept) {
    for (int b = 0; b < 256; b++) {
        const char byte = static_cast<char>(b);
        char expected[8];
        // Tests the int and not the char: where char is signed, bytes from 0x80 up are negative
        // and would wrongly count as below 0x20.
        if (b < 0x20 || b == 0x7f) {
            std::snprintf(expected, sizeof expected, "\\x%02x", b);
        } else {
            expected[0] = byte;
            expected[1] = '\0';
        }
        char out[8];
        EXPECT_EQ(shown_into(out, &byte, 1), out);
        EXPECT_STREQ(out, expected) << "byte " << b;
    }
}

TEST(ShownText, TextsThatFitAreShownWhole) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // Some literals are split in two because a \x escape takes in every hexadecimal digit that
    // follows; unsplit, "\x9b" would swallow the 31 after it. The text with a NUL inside needs its
    // length of 3 given, or it would end at "a".
    const Case cases[] = {
        {"", ""},
        {"plain text 123", "plain text 123"},
        {"99999999999\nx", "99999999999\\x0ax"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"a\r\tb\x7f\x01", "a\\x0d\\x09b\\x7f\\x01"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1f \x7e\x80\xff", "\\x1f \x7e\x80\xff"},
        {"temp\xc3\xa9rature \xe2\x82\xac", "temp\xc3\xa9rature \xe2\x82\xac"},
        // C1 controls in UTF-8 (CSI, NEL, U+009F); their neighbours are
        // printable and stay as they are.
        {"\xc2\x9b"
         "31mred",
         "\\u009b31mred"},
        {"a\xc2\x85"
         "b\xc2\x9f\xc2\xa0\xc2\x7f",
         "a\\u0085b\\u009f\xc2\xa0\xc2\\x7f"},
        {"\xc2", "\xc2"},
    };
    for (const Case& c : cases) {
        char out[64];
        // The size is passed along so that a NUL inside the text is shown as \x00 and does not end
        // it.
        shown_into(out, c.text.data(), c.text.size());
        EXPECT_EQ(std::string(out), c.shown) << "input " << hex_of(c.text);
    }
}

// A shown form that needs more than cap bytes (its NUL included) keeps as
// many whole bytes and escapes as leave room for "..." and the NUL, backing
// off to the start of a UTF-8 character; nothing is written past cap.
TEST(ShownText, TooLongIsCutAtAWholeByteOrCharacterAndMarked) {
    struct Case {
        std::string text;
        size_t cap;
        std::string shown;
    };
    // With cap 8, "abcdefg" and its NUL just fit. "abcdefgh" needs 9, so 8 - 4 = 4 bytes stay
    // before the dots. Those 4 hold one whole \x0a, but after "abc" there is no room for an
    // escape, nor for a two-byte character, so both are dropped whole. With cap 4 nothing but the
    // dots remains.
    const Case cases[] = {
        {"abcdefg", 8, "abcdefg"},
        {"abcdefgh", 8, "abcd..."},
        {"ab\n", 8, "ab\\x0a"},
        {"\n\n", 8, "\\x0a..."},
        {"abc\nd", 8, "abc..."},
        {"ab\xc3\xa9zzzz", 8, "ab\xc3\xa9..."},
        {"abc\xc3\xa9xyz", 8, "abc..."},
        {"a\xf0\x9f\x98\x80zzz", 8, "a..."},
        {"ab\xc2\x9bzz", 8, "ab..."},
        {"\xc2\x9b", 7, "\\u009b"},
        {"abc", 4, "abc"},
        {"abcd", 4, "..."},
        {"\x1b[2Jhello world", 16, "\\x1b[2Jhello..."},
        {std::string(600, '9'), 512, std::string(508, '9') + "..."},
    };
    for (const Case& c : cases) {
        // The 16 extra bytes past cap are a guard: the buffer is told only of cap, so a changed
        // '#' shows a write beyond it.
        std::string out(c.cap + 16, '#');
        TextBuffer buffer(out.data(), c.cap);
        append_shown(&buffer, c.text.data(), c.text.size());
        // Reading through c_str stops at the NUL, so a missing terminator would bring the '#'
        // filler into the comparison.
        EXPECT_EQ(std::string(out.c_str()), c.shown)
            << "input " << hex_of(c.text) << " cap " << c.cap;
        EXPECT_EQ(out.substr(c.cap), std::string(16, '#'))
            << "written past cap " << c.cap;
    }
}

}  // namespace
