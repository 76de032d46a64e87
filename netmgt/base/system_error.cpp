#include "base/system_error.h"

#include <cstdio>
#include <cstring>

namespace netmgt {

namespace {

// strerror_r comes in two forms; whichever the C library declares, the
// text ends up in the caller's buffer.
[[maybe_unused]] const char* text_of(int rc, const char* buf) {
    return rc == 0 ? buf : nullptr;
}
[[maybe_unused]] const char* text_of(const char* text, const char*) {
    return text;
}

}  // namespace

SystemErrorText system_error_text(int err) {
    SystemErrorText t;
    t.text[0] = '\0';
    const char* text = text_of(strerror_r(err, t.text, sizeof t.text), t.text);
    if (text == nullptr) {
        std::snprintf(t.text, sizeof t.text, "error %d", err);
    } else if (text != t.text) {
        std::snprintf(t.text, sizeof t.text, "%s", text);
    }
    return t;
}

}  // namespace netmgt
