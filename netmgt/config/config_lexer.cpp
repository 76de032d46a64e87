/*
 * Cuts the bytes of a configuration file into lines inside the caller's buffer, and a line into
 * words and values. The caller reads bytes into the room line_room gives, adds their number to
 * have, and calls next_line until it asks for more. Lines are handed out in place, so a line's
 * text holds until the next line_room call, which moves and wipes the buffer. Within a line,
 * take_word and take_value move one Cursor forward.
 */
#include "config/config_lexer.h"

#include <cstring>

#include "base/secret_memory.h"

namespace netmgt {

namespace {

// The first LF or CR in the n bytes at p, else null.
char* find_line_end(char* p, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (p[i] == '\n' || p[i] == '\r') {
            return p + i;
        }
    }
    return nullptr;
}

void skip_blanks(Cursor* c) {
    while (is_blank(*c->p)) {
        c->p++;
    }
}

ValueStatus take_quoted(Cursor* c, char* out, size_t cap, size_t* len) {
    size_t n = 0;
    c->p++;
    for (;;) {
        char ch = *c->p;
        if (ch == '\0') {
            return ValueStatus::bad_quote;
        }
        c->p++;
        if (ch == '"') {
            break;
        }
        // A backslash at the end of the line finds the NUL here and is refused, so the cursor does
        // not step past the terminator.
        if (ch == '\\') {
            ch = *c->p;
            if (ch != '"' && ch != '\\') {
                return ValueStatus::bad_quote;
            }
            c->p++;
        }
        // One byte is kept for the NUL: with cap 8, seven characters fit and an eighth is too
        // long.
        if (n + 1 >= cap) {
            return ValueStatus::too_long;
        }
        out[n++] = ch;
    }
    skip_blanks(c);
    if (*c->p != '\0' && *c->p != '#') {
        return ValueStatus::bad_quote;
    }
    out[n] = '\0';
    *len = n;
    return ValueStatus::ok;
}

ValueStatus take_rest(Cursor* c, char* out, size_t cap, size_t* len) {
    const char* begin = c->p;
    const char* end = begin;
    for (const char* q = begin; *q != '\0'; q++) {
        // The value follows a blank, so a '#' that begins it starts a
        // comment too: the keyword then has no value.
        if (*q == '#' && (q == begin || is_blank(q[-1]))) {
            break;
        }
        // The end follows the last byte that is not blank: "ab  # x" gives "ab", while "a#b" is
        // kept whole.
        if (!is_blank(*q)) {
            end = q + 1;
        }
    }
    if (end == begin) {
        return ValueStatus::missing;
    }
    const size_t n = static_cast<size_t>(end - begin);
    if (n >= cap) {
        return ValueStatus::too_long;
    }
    std::memcpy(out, begin, n);
    out[n] = '\0';
    *len = n;
    c->p = begin + std::strlen(begin);
    return ValueStatus::ok;
}

}  // namespace

void start_lines(LineBuffer* b, char* storage) {
    b->bytes = storage;
    b->start = 0;
    b->have = 0;
    b->line = 0;
    b->after_cr = false;
}

LineStatus next_line(LineBuffer* b, bool at_end, char** text) {
    // With no bytes left after a CR the flag stays set until more are read. Otherwise a CRLF split
    // between two reads would count as two lines.
    if (b->after_cr && b->start < b->have) {
        // CRLF is one line end.
        if (b->bytes[b->start] == '\n') {
            b->start++;
        }
        b->after_cr = false;
    }
    char* begin = b->bytes + b->start;
    const size_t held = b->have - b->start;
    char* end = find_line_end(begin, held);
    if (end == nullptr && !at_end) {
        return held >= kMaxLine ? LineStatus::too_long : LineStatus::more;
    }
    if (end == nullptr && held == 0) {
        return LineStatus::end;
    }
    size_t used = held;  // the last line, without a line end
    if (end != nullptr) {
        b->after_cr = *end == '\r';
        used = static_cast<size_t>(end - begin) + 1;
    } else {
        // The NUL then goes just past the held bytes, at index 4096 at most: the extra byte of the
        // storage.
        end = begin + held;
    }
    *end = '\0';
    b->start += used;
    b->line++;
    // The line is already counted and stepped over, so b->line names it.
    if (std::memchr(begin, '\0', static_cast<size_t>(end - begin)) != nullptr) {
        return LineStatus::nul;
    }
    *text = begin;
    return LineStatus::line;
}

char* line_room(LineBuffer* b, size_t* room) {
    if (b->start > 0) {
        const size_t held = b->have - b->start;
        std::memmove(b->bytes, b->bytes + b->start, held);
        // With start 100 and have 150, 50 bytes move to the front and bytes 50 to 149, which may
        // hold old secrets, are wiped.
        wipe(b->bytes + held, b->start);
        b->have = held;
        b->start = 0;
    }
    *room = kMaxLine - b->have;
    return b->bytes + b->have;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

size_t take_word(Cursor* c, const char** word) {
    skip_blanks(c);
    *word = c->p;
    while (*c->p != '\0' && !is_blank(*c->p)) {
        c->p++;
    }
    return static_cast<size_t>(c->p - *word);
}

ValueStatus take_value(Cursor* c, char* out, size_t cap, size_t* len) {
    skip_blanks(c);
    if (*c->p == '"') {
        return take_quoted(c, out, cap, len);
    }
    return take_rest(c, out, cap, len);
}

const char* value_problem(ValueStatus s) {
    switch (s) {
        case ValueStatus::missing:
            return "has no value";
        case ValueStatus::bad_quote:
            return "has a badly quoted value";
        case ValueStatus::too_long:
            return "has a value that is too long";
        case ValueStatus::ok:
            break;
    }
    return "";
}

}  // namespace netmgt
