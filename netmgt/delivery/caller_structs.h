// The structs a caller passes whose layout may grow in later minor
// versions: size says how many bytes of it the caller knows.  0 means the
// layout of version 1.2 (a struct cleared with memset); a larger size than
// this library knows is taken when the bytes it does not know are zero.
#ifndef NETMGT_DELIVERY_CALLER_STRUCTS_H
#define NETMGT_DELIVERY_CALLER_STRUCTS_H

#include <cstddef>

#include "base/problem.h"
#include "base/text_buffer.h"
#include "netmgt.h"

namespace netmgt {

// Whether n is of this version's layout, which is read as it is.
inline bool caller_notification_known(const NetmgtNotification& n) {
    return n.size == 0 || n.size == sizeof(NetmgtNotification);
}

// The caller's notification as this version reads it, into *out; a size
// this library cannot take is refused, worded into text (cap bytes).
Problem caller_notification(const NetmgtNotification& n,
                            NetmgtNotification* out, TextBuffer* text);

// Writes ours into the caller's stats, the fields it has and this library
// does not know left zero; false when its size is not one the library
// knows.
bool caller_stats_fill(const NetmgtStats& ours, NetmgtStats* theirs);

}  // namespace netmgt

#endif
