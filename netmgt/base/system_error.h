// The text of a system errno, safe to take from any thread.
#ifndef NETMGT_BASE_SYSTEM_ERROR_H
#define NETMGT_BASE_SYSTEM_ERROR_H

namespace netmgt {

struct SystemErrorText {
    char text[128];
};

// strerror's text for err, written into a buffer of the caller's.
SystemErrorText system_error_text(int err);

}  // namespace netmgt

#endif
