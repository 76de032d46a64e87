// A text being written into an array its caller owns, as every message of
// the library is: always NUL-terminated, and when what is added does not
// fit, cut where a whole character ends, with "..." marking the cut.  Once
// cut, the text takes nothing more, so a cut text always ends in "...".
#ifndef NETMGT_BASE_TEXT_BUFFER_H
#define NETMGT_BASE_TEXT_BUFFER_H

#include <cstdarg>
#include <cstddef>

namespace netmgt {

class TextBuffer {
public:
    // An empty text in the cap bytes at data (cap at least 1).
    TextBuffer(char* data, size_t cap);
    template <size_t N>
    explicit TextBuffer(char (&data)[N]) : TextBuffer(data, N) {}
    // The text already in the cap bytes at data, to be added to.
    static TextBuffer after(char* data, size_t cap);

    // Adds a text of our own as it is; false when it was cut.
    bool append(const char* text);
    bool append(const char* text, size_t n);
    // Adds n bytes that must not be split (an escape sequence); a cut may
    // follow them only where ends_character says a character ends.
    bool append_unit(const char* unit, size_t n, bool ends_character);
    // Adds a formatted text of our own; inputs go into it shown first
    // (text/shown_text.h).
    __attribute__((format(printf, 2, 3))) bool append_format(const char* format,
                                                             ...);
    __attribute__((format(printf, 2, 0))) bool append_vformat(
        const char* format, va_list args);
    // Empties the text, which can take input again.
    void clear();

    const char* c_str() const { return data_; }
    size_t size() const { return len_; }
    bool is_cut() const { return cut_; }

private:
    // The text ends past the room "..." needs: a cut backs off from there.
    static constexpr size_t kUnknown = static_cast<size_t>(-1);

    TextBuffer(char* data, size_t cap, size_t len);
    size_t room() const { return cap_ - 1; }
    // Where "..." goes when the text ends at len_: the text's end if the
    // mark fits after it, else kUnknown.
    size_t mark_after_end() const;
    // Marks the text cut at cut_at_ (or, when that is unknown, at the last
    // character start that leaves room for "..."); returns false.
    bool cut_here();

    char* data_;
    size_t cap_;
    size_t len_;
    size_t cut_at_;
    bool cut_;
};

}  // namespace netmgt

#endif
