// The one text type of the library's messages: what fits is kept whole,
// what does not is cut after a whole character or escape and marked with
// "...", nothing is written past the array, and a cut text takes no more.
#include "base/text_buffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using netmgt::TextBuffer;

// One row of the table: what is in the array at first, the array's size with the NUL included, the
// calls to make, and the text and cut flag expected after them. A cap of 8 thus holds 7
// characters; "abcdefgh" has 8, so 4 are kept to leave room for "..." and the NUL.
struct Case {
    const char* what;
    std::string before;  // already in the array, continued with after()
    size_t cap;
    std::function<void(TextBuffer*)> write;
    std::string text;
    bool cut;
};

TEST(TextBuffer, KeepsWhatFitsAndMarksACut) {
    const Case cases[] = {
        {"plain text that fits", "", 8,
         [](TextBuffer* t) { t->append("abcdefg"); }, "abcdefg", false},
        {"plain text one byte too long", "", 8,
         [](TextBuffer* t) { t->append("abcdefgh"); }, "abcd...", true},
        {"a format that fits", "", 16,
         [](TextBuffer* t) { t->append_format("agent %d", -7); }, "agent -7",
         false},
        {"a format too long", "", 8,
         [](TextBuffer* t) { t->append_format("%s=%d", "counter", 12345); },
         "coun...", true},
        {"appends add up", "", 16,
         [](TextBuffer* t) {
             // The third append gives its length explicitly; the other forms must continue where
             // the one before ended, giving 2 + 1 + 2 = 5 characters.
             t->append("ab");
             t->append_format("%c", 'c');
             t->append("de", 2);
         },
         "abcde", false},
        {"a cut never splits a UTF-8 character", "", 8,
         [](TextBuffer* t) { t->append("abc\xc3\xa9xyz"); }, "abc...", true},
        {"nor does a format's", "", 8,
         [](TextBuffer* t) { t->append_format("%s", "abc\xe2\x82\xac!!"); },
         "abc...", true},
        {"an escape is never split", "", 8,
         [](TextBuffer* t) {
             // The first escape brings the text to 6 characters and the second would make it 10,
             // past the 7 that fit. Room for the mark leaves 4, which would end inside the first
             // escape, so that one goes too and "ab" stays.
             t->append("ab");
             t->append_unit("\\x0a", 4, true);
             t->append_unit("\\x0a", 4, true);
         },
         "ab...", true},
        {"a cut text takes nothing more", "", 8,
         [](TextBuffer* t) {
             // The first append already leaves "abcd..."; the two after it must change neither the
             // text nor the flag.
             t->append("abcdefghij");
             t->append("x");
             t->append_format("%d", 1);
         },
         "abcd...", true},
        {"clear makes it usable again", "", 8,
         [](TextBuffer* t) {
             // clear has to reset the cut flag as well as the text, or the next append would be
             // ignored.
             t->append("abcdefghij");
             t->clear();
             t->append("xyz");
         },
         "xyz", false},
        {"after() continues the text there", "spool ", 16,
         [](TextBuffer* t) { t->append("directory"); }, "spool directory",
         false},
        {"after() over a full text marks over its end", "abcdef", 8,
         [](TextBuffer* t) { t->append("gh"); }, "abcd...", true},
        {"no room for the mark: the text stays, never past the array", "", 3,
         [](TextBuffer* t) { t->append("abc"); }, "ab", true},
    };
    for (const Case& c : cases) {
        // The 16 extra bytes lie behind the capacity the buffer is told of, so a write past its
        // end shows up as a changed '#'.
        std::string array(c.cap + 16, '#');
        std::copy(c.before.begin(), c.before.end(), array.begin());
        // after() is given no length for the text already there, and the rest of the array is '#',
        // so this NUL is what marks its end.
        array[c.before.size()] = '\0';
        TextBuffer t = c.before.empty()
                           ? TextBuffer(array.data(), c.cap)
                           : TextBuffer::after(array.data(), c.cap);
        c.write(&t);
        EXPECT_EQ(std::string(t.c_str()), c.text) << c.what;
        EXPECT_EQ(t.size(), c.text.size()) << c.what;
        EXPECT_EQ(t.is_cut(), c.cut) << c.what;
        EXPECT_EQ(array.substr(c.cap), std::string(16, '#'))
            << c.what << ": written past the array";
    }
}

}  // namespace
