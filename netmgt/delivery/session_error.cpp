/*
 * Keeps one error record with its text, and hands both back as a Problem.
 */
#include "delivery/session_error.h"

#include "base/text_buffer.h"

namespace netmgt {

void SessionError::set(int32_t code, int32_t attribute, int sys_errno,
                       const char* text) {
    record_ = NetmgtError{code, attribute, sys_errno};
    // Text written through scratch() is already in place, and a new TextBuffer would empty it
    // before the append.
    if (text != text_) {
        TextBuffer(text_).append(text);
    }
}

Problem SessionError::problem() const {
    return failure(record_.code, text_, record_.sys_errno);
}

}  // namespace netmgt
