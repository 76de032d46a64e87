// The configuration file's text: lines, which end in LF, CRLF or a lone CR
// (as editors count them); in a line a keyword word, then a value that is
// the rest of the line or a "quoted" text with \" and \\ inside; '#' at
// the start of a line or after a blank starts a comment.
#ifndef NETMGT_CONFIG_CONFIG_LEXER_H
#define NETMGT_CONFIG_CONFIG_LEXER_H

#include <cstddef>

namespace netmgt {

inline constexpr size_t kMaxLine = 4096;  // with its line end
// The most bytes a line holds before its line end (netmgt.conf(5)).
inline constexpr size_t kMaxLineText = kMaxLine - 1;

// Bytes read from the file, handed out line by line.  The storage is the
// caller's: kMaxLine + 1 bytes.
struct LineBuffer {
    char* bytes;
    size_t start;   // where the next line begins
    size_t have;    // bytes held, from 0
    size_t line;    // the number of the line handed out last
    bool after_cr;  // that line ended in CR: an LF next belongs to it
};

enum class LineStatus { line, more, end, too_long, nul };

// Starts handing out lines from storage (kMaxLine + 1 bytes).
void start_lines(LineBuffer* b, char* storage);

// The next whole line, NUL-terminated, in *text: LineStatus::line.  Else
// more (read more bytes into the room line_room gives), end (at_end and
// nothing left), too_long (no line end within kMaxLine - 1 bytes) or nul
// (the line holds a NUL byte; b->line is its number).
LineStatus next_line(LineBuffer* b, bool at_end, char** text);

// Room for more bytes after what the buffer holds, once the lines handed
// out are wiped and dropped; the caller adds what it reads to b->have.
char* line_room(LineBuffer* b, size_t* room);

// One line being read: where the next word or value starts.
struct Cursor {
    const char* p;
};

bool is_blank(char c);

// The next word: up to the next blank or the end; returns its length.
size_t take_word(Cursor* c, const char** word);

enum class ValueStatus { ok, missing, bad_quote, too_long };

// The value into out (cap bytes, NUL-terminated): a "quoted" text, or the
// rest of the line up to a comment (a '#' after a blank), without trailing
// blanks.  Its length goes into *len.
ValueStatus take_value(Cursor* c, char* out, size_t cap, size_t* len);

// "has no value" and the like, for a message after the keyword.
const char* value_problem(ValueStatus s);

}  // namespace netmgt

#endif
