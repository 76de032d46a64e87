/*
 * Looks for a named user or group that a file's access ACL lets read it. acl_reader_of fetches the
 * attribute's bytes from an open descriptor, and find_acl_reader judges them in memory alone. A
 * failed read or an unknown format is kept apart from an ACL without such a reader, so the caller
 * can tell "not known" from "nobody".
 */
#include "config/file_acl.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>

namespace netmgt {

namespace {

// The attribute's layout (linux/posix_acl_xattr.h): a little-endian
// header holding version 2, then entries {u16 tag, u16 perm, u32 id}.
constexpr uint32_t kAclVersion = 2;
constexpr size_t kHeaderSize = 4;
constexpr size_t kEntrySize = 8;
constexpr uint16_t kTagUser = 0x02;
constexpr uint16_t kTagGroup = 0x08;
constexpr uint16_t kTagMask = 0x10;
constexpr uint16_t kPermRead = 4;

// Put together byte by byte, so neither the host's byte order nor the alignment of p matters.
uint16_t u16_at(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t u32_at(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

AclStatus find_acl_reader(const uint8_t* bytes, size_t n, AclReader* out) {
    // The header size is tested first because n - kHeaderSize would wrap below it. Two entries
    // make 4 + 2 * 8 = 20 bytes.
    if (n < kHeaderSize || (n - kHeaderSize) % kEntrySize != 0 ||
        u32_at(bytes) != kAclVersion) {
        return AclStatus::unreadable;
    }
    // Named entries grant no more than the mask; an ACL without named
    // entries may have no mask.
    uint16_t mask = 7;
    // The mask may stand after the named entries, so it is found in a pass of its own.
    for (size_t at = kHeaderSize; at < n; at += kEntrySize) {
        if (u16_at(bytes + at) == kTagMask) {
            mask = u16_at(bytes + at + 2);
        }
    }
    for (size_t at = kHeaderSize; at < n; at += kEntrySize) {
        const uint16_t tag = u16_at(bytes + at);
        const uint16_t perm = u16_at(bytes + at + 2);
        // An entry with perm 6 under a mask of 2 keeps only 2, so it does not count as a reader.
        if ((tag == kTagUser || tag == kTagGroup) &&
            (perm & mask & kPermRead) != 0) {
            out->is_group = tag == kTagGroup;
            out->id = u32_at(bytes + at + 4);
            return AclStatus::reader;
        }
    }
    return AclStatus::none;
}

AclStatus acl_reader_of(int fd, AclReader* out, int* error) {
    static constexpr char kName[] = "system.posix_acl_access";
    *error = 0;
    // A size of 0 asks only for the attribute's length.
    const ssize_t size = fgetxattr(fd, kName, nullptr, 0);
    if (size < 0 && (errno == ENODATA || errno == EOPNOTSUPP)) {
        return AclStatus::none;
    }
    if (size < 0) {
        *error = errno;
        return AclStatus::unreadable;
    }
    auto* bytes = static_cast<uint8_t*>(
        std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (bytes == nullptr) {
        *error = ENOMEM;
        return AclStatus::unreadable;
    }
    const ssize_t got = fgetxattr(fd, kName, bytes, static_cast<size_t>(size));
    AclStatus status = AclStatus::unreadable;
    if (got >= 0) {
        status = find_acl_reader(bytes, static_cast<size_t>(got), out);
    } else {
        // ERANGE too: the ACL changed between the two calls.
        *error = errno;
    }
    std::free(bytes);
    return status;
}

}  // namespace netmgt
