// Whom a file's POSIX access ACL lets read it besides its owner, its group
// and others: a named user or group.  Read from the extended attribute
// "system.posix_acl_access" as the kernel stores it, without libacl.
#ifndef NETMGT_CONFIG_FILE_ACL_H
#define NETMGT_CONFIG_FILE_ACL_H

#include <cstddef>
#include <cstdint>

namespace netmgt {

struct AclReader {
    bool is_group;
    uint32_t id;  // the uid or gid the entry names
};

enum class AclStatus {
    none,        // no ACL, or none that lets a named user or group read
    reader,      // *out names the first entry that does
    unreadable,  // the attribute could not be read or is of another format
};

// The first named user or group entry of the attribute's n bytes whose
// read permission the mask leaves in force.
AclStatus find_acl_reader(const uint8_t* bytes, size_t n, AclReader* out);

// The same for the open file fd; *error is the errno when the attribute
// could not be read, else 0.
AclStatus acl_reader_of(int fd, AclReader* out, int* error);

}  // namespace netmgt

#endif
