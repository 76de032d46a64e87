// The spool on disk.  The configured directory holds one directory per
// receiver of a destination, named after both; each holds the
// notifications kept for that receiver, one file each, named so that the
// oldest comes first, and a lock that the process delivering them holds.
//
// A notification is written to a hidden temporary file, synced, renamed
// into place and the directory synced before it counts as kept; it is
// removed once acknowledged.  Everything is opened relative to the
// directories' descriptors, never through a symbolic link, and created
// owner-only.
#ifndef NETMGT_SPOOL_SPOOL_DIR_H
#define NETMGT_SPOOL_SPOOL_DIR_H

#include <cstddef>
#include <cstdint>

#include "base/problem.h"
#include "spool/spool_record.h"

namespace netmgt {

inline constexpr size_t kSpoolNameSize = 48;
inline constexpr size_t kSpoolKeySize = 256;

// Opens the configured directory, created (0700) with its parents if
// missing.  Refused (NETMGT_ERR_CONFIG, one line in text) like the
// configuration file when it is not a directory, belongs to another user
// than the one running (or root), or others may write it.
Problem spool_open_base(const char* path, int* fd, char* text, size_t cap);

// The name of a receiver's directory: the destination text and the
// receiver as messages show them (never a community), with every byte
// that is not plain written as %XX, shortened with a hash when long.
void spool_receiver_key(const char* destination, const char* address,
                        char* out);

struct SpoolQueue {
    int dir_fd;   // -1 when closed
    int lock_fd;  // -1 unless the lock is held
};

// Opens (creating it if missing) the receiver's directory under base_fd,
// recording for the tools which destination and receiver it is for.
Problem spool_open_queue(int base_fd, const char* key,
                         const char* destination, const char* address,
                         SpoolQueue* out);
void spool_close_queue(SpoolQueue* q);

// Takes the receiver's lock without waiting; false when another process
// (or session) holds it.
bool spool_try_lock(SpoolQueue* q);
void spool_unlock(SpoolQueue* q);

// The names of the notifications kept, oldest first, in a block that
// free() releases; *count is how many.  Entries that are not ours are
// left out.
Problem spool_list(const SpoolQueue& q, char (**names)[kSpoolNameSize],
                   size_t* count);

// How many notifications are kept.
size_t spool_count(const SpoolQueue& q);

// Keeps a record, named by when it was made; on failure nothing
// half-written stays behind and the problem's sys_errno says why.
Problem spool_keep(const SpoolQueue& q, const SpoolRecord& r);

// Reads a kept file into a block that free() releases (*data), decoded into
// *r (whose bindings point into it).  False when it cannot be read or is not
// a whole record of ours: it is then left alone.
bool spool_load(const SpoolQueue& q, const char* name, uint8_t** data,
                SpoolRecord* r);

// Removes a kept notification once acknowledged.
void spool_remove(const SpoolQueue& q, const char* name);

// Whether a directory entry is named as the spool names what it keeps.
bool spool_is_kept_name(const char* name);

}  // namespace netmgt

#endif
