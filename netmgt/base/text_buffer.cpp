/*
 * Builds messages in a fixed array: each append writes at len_, puts the NUL back and notes in
 * cut_at_ the last place where "..." would still fit. An append that runs out of room ends in
 * cut_here, which writes the mark and sets cut_. From then on appends return false and change
 * nothing until clear resets the state.
 */
#include "base/text_buffer.h"

#include <cstdio>
#include <cstring>

namespace netmgt {

namespace {

constexpr char kCut[] = "...";
constexpr size_t kCutLength = sizeof kCut - 1;

bool is_utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

TextBuffer::TextBuffer(char* data, size_t cap, size_t len)
    : data_(data), cap_(cap), len_(len), cut_at_(0), cut_(false) {
    data_[len_] = '\0';
    cut_at_ = mark_after_end();
}

TextBuffer::TextBuffer(char* data, size_t cap) : TextBuffer(data, cap, 0) {}

TextBuffer TextBuffer::after(char* data, size_t cap) {
    // An array with no NUL in its first cap - 1 bytes counts as full, and the constructor then
    // ends it in its last byte. A cap of 0 would wrap here.
    return TextBuffer(data, cap, strnlen(data, cap - 1));
}

size_t TextBuffer::mark_after_end() const {
    return len_ + kCutLength <= room() ? len_ : kUnknown;
}

bool TextBuffer::cut_here() {
    cut_ = true;
    if (room() < kCutLength) {
        // No room for the mark at all: the text stays as it is.
        data_[len_] = '\0';
        return false;
    }
    size_t at = cut_at_;
    if (at == kUnknown) {
        // What came before leaves no room for the mark: it goes over the
        // end of that text, at the start of a character.
        at = room() - kCutLength;
        // The text reaches past this point, so the byte read here is text already written.
        while (at > 0 && is_utf8_continuation(data_[at])) {
            at--;
        }
    }
    std::memcpy(data_ + at, kCut, kCutLength + 1);
    len_ = at + kCutLength;
    return false;
}

bool TextBuffer::append_unit(const char* unit, size_t n, bool ends_character) {
    if (cut_) {
        return false;
    }
    if (room() - len_ < n) {
        return cut_here();
    }
    std::memcpy(data_ + len_, unit, n);
    len_ += n;
    data_[len_] = '\0';
    // Near the end of the array the earlier cut_at_ is kept. With cap 8, adding "abcdefgh" moves
    // it up to 4, "efg" still goes in, and "h" turns the text into "abcd...".
    if (ends_character && len_ + kCutLength <= room()) {
        cut_at_ = len_;
    }
    return true;
}

bool TextBuffer::append(const char* text, size_t n) {
    if (cut_) {
        return false;
    }
    if (n <= room() - len_) {
        std::memcpy(data_ + len_, text, n);
        len_ += n;
        data_[len_] = '\0';
        cut_at_ = mark_after_end();
        return true;
    }
    // Going byte by byte lets cut_at_ follow the character ends inside this text, so the cut keeps
    // as much of it as fits.
    for (size_t i = 0; i < n; i++) {
        const bool ends = i + 1 == n || !is_utf8_continuation(text[i + 1]);
        if (!append_unit(text + i, 1, ends)) {
            return false;
        }
    }
    return true;
}

bool TextBuffer::append(const char* text) {
    return append(text, std::strlen(text));
}

bool TextBuffer::append_vformat(const char* format, va_list args) {
    if (cut_) {
        return false;
    }
    // Unlike room(), this counts the byte for the NUL. vsnprintf's result leaves the NUL out, so a
    // whole text needs n strictly below it.
    const size_t left = cap_ - len_;
    const int n = std::vsnprintf(data_ + len_, left, format, args);
    if (n >= 0 && static_cast<size_t>(n) < left) {
        len_ += static_cast<size_t>(n);
        cut_at_ = mark_after_end();
        return true;
    }
    // vsnprintf wrote what fits: the mark goes over its end.
    len_ = n < 0 ? len_ : room();
    data_[len_] = '\0';
    cut_at_ = kUnknown;
    return cut_here();
}

bool TextBuffer::append_format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool whole = append_vformat(format, args);
    va_end(args);
    return whole;
}

void TextBuffer::clear() {
    len_ = 0;
    cut_ = false;
    data_[0] = '\0';
    cut_at_ = mark_after_end();
}

}  // namespace netmgt
