// The outcome of a session's last call as its caller reads it: the error
// record and its one line of text.  A call that fails sets both, one that
// succeeds clears both; no other part of the session writes them.
#ifndef NETMGT_DELIVERY_SESSION_ERROR_H
#define NETMGT_DELIVERY_SESSION_ERROR_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/problem.h"
#include "base/text_buffer.h"
#include "netmgt.h"

namespace netmgt {

inline constexpr size_t kErrorTextSize = 2048;

// Zero bytes are "no error" with an empty text: a session clears it when
// its open ends.
class SessionError {
public:
    // Sets the record and the text (cut as messages are when too long);
    // text may be this error's own text(), written through scratch().
    void set(int32_t code, int32_t attribute, int sys_errno, const char* text);
    void set(const Problem& p, int32_t attribute) {
        set(p.code, attribute, p.sys_errno, p.reason);
    }
    // Code 0 and "no error"; inline, since every successful call clears.
    void clear() {
        record_ = NetmgtError{};
        std::memcpy(text_, "no error", sizeof "no error");
    }

    const NetmgtError& record() const { return record_; }
    const char* text() const { return text_; }
    // The error as a failure of the call that reads it.
    Problem problem() const;

    // Where a call writes a failure's reason, emptied, before it sets the
    // error to it: the reason then needs no copy.
    TextBuffer scratch() { return TextBuffer(text_); }

private:
    NetmgtError record_;
    char text_[kErrorTextSize];
};

}  // namespace netmgt

#endif
