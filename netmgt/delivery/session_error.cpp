#include "delivery/session_error.h"

#include <cstring>

#include "text/shown_text.h"

namespace netmgt {

void SessionError::set(int32_t code, int32_t attribute, int sys_errno,
                       const char* text) {
    record_ = NetmgtError{code, attribute, sys_errno};
    if (text != text_) {
        text_[0] = '\0';
        append_plain(text_, kErrorTextSize, text);
    }
}

void SessionError::set(const Problem& p, int32_t attribute) {
    set(p.code, attribute, p.sys_errno, p.reason);
}

void SessionError::clear() {
    record_ = NetmgtError{};
    std::memcpy(text_, "no error", sizeof "no error");
}

Problem SessionError::problem() const {
    return failure(record_.code, text_, record_.sys_errno);
}

}  // namespace netmgt
