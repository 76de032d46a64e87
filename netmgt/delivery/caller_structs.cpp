/*
 * Carries structs between a caller, whose size field may differ from this library's layout, and
 * that layout. A notification coming in is checked, then its known bytes are copied out; stats
 * going back are copied whole, and bytes past the known ones are zeroed. Both directions take size
 * 0 as the known layout and refuse a nonzero size below it.
 */
#include "delivery/caller_structs.h"

#include <cstdint>
#include <cstring>

#include "base/text_buffer.h"
#include "netmgt.h"

namespace netmgt {

namespace {

// The first byte from sizeof ours on that is not zero, else size.
size_t first_unknown_byte(const void* theirs, size_t ours, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(theirs);
    for (size_t k = ours; k < size; k++) {
        if (bytes[k] != 0) {
            return k;
        }
    }
    return size;
}

}  // namespace

Problem caller_notification(const NetmgtNotification& n,
                            NetmgtNotification* out, TextBuffer* text) {
    constexpr size_t ours = sizeof(NetmgtNotification);
    if (n.size != 0 && n.size < ours) {
        text->clear();
        text->append_format(
            "notification size %zu is not one this library "
            "(%d.%d.%d) knows: 0, or %zu (NETMGT_NOTIFICATION_INIT) "
            "or more",
            n.size, NETMGT_VERSION_MAJOR, NETMGT_VERSION_MINOR,
            NETMGT_VERSION_PATCH, ours);
        return failure(NETMGT_ERR_ARGUMENT, text->c_str());
    }
    if (n.size > ours) {
        // If ours were 64 and n.size 72, bytes 64 to 71 would be looked at, and a result of 72
        // would mean that they are zero.
        const size_t at = first_unknown_byte(&n, ours, n.size);
        if (at < n.size) {
            text->clear();
            text->append_format(
                "notification size %zu: byte %zu is not zero, and "
                "this library (%d.%d.%d) knows no field after byte "
                "%zu; leave fields of later versions zero",
                n.size, at, NETMGT_VERSION_MAJOR, NETMGT_VERSION_MINOR,
                NETMGT_VERSION_PATCH, ours - 1);
            return failure(NETMGT_ERR_ARGUMENT, text->c_str());
        }
    }
    // *out has room for ours bytes only. Its size field keeps the caller's value, even a larger
    // one.
    std::memcpy(out, &n, ours);
    return {};
}

bool caller_stats_fill(const NetmgtStats& ours, NetmgtStats* theirs) {
    constexpr size_t known = sizeof(NetmgtStats);
    const size_t size = theirs->size;
    if (size != 0 && size < known) {
        return false;
    }
    NetmgtStats filled = ours;
    // Puts the caller's size back, which the memcpy would otherwise overwrite with the one in
    // ours.
    filled.size = size;
    std::memcpy(theirs, &filled, known);
    if (size > known) {
        std::memset(reinterpret_cast<uint8_t*>(theirs) + known, 0,
                    size - known);
    }
    return true;
}

}  // namespace netmgt
