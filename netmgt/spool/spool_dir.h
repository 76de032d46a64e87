// The spool on disk.  The configured directory holds one directory per
// receiver of a destination, named after both; each holds the
// notifications kept for that receiver, one file each, named so that the
// oldest comes first, and a lock that the process delivering them holds.
//
// A notification is written to a hidden temporary file, synced, renamed
// into place and the directory synced before it counts as kept; it is
// removed once acknowledged.  One that its receiver refused for good (an
// error-status, or a file that holds no notification that can be sent) is
// set aside in the receiver's "set-aside" directory with a line saying
// why, out of the queue, until put back.  Everything is opened relative
// to the directories' descriptors, never through a symbolic link, and
// created owner-only.
#ifndef NETMGT_SPOOL_SPOOL_DIR_H
#define NETMGT_SPOOL_SPOOL_DIR_H

#include <cstddef>
#include <cstdint>

#include "base/problem.h"
#include "base/text_buffer.h"
#include "spool/spool_record.h"

namespace netmgt {

inline constexpr size_t kSpoolNameSize = 48;
inline constexpr size_t kSpoolKeySize = 256;

// Opens the configured directory, created (0700) with its parents if
// missing.  Refused (NETMGT_ERR_CONFIG, one line in text) like the
// configuration file when it is not a directory, belongs to another user
// than the one running (or root), or others may write it.
Problem spool_open_base(const char* path, int* fd, TextBuffer* text);

// Why a directory of the spool may not be used (a fixed text), or null:
// as for the configuration file, it must be a directory that belongs to
// the user running or to root and that no one else may write.
const char* spool_loose_directory(int dir_fd);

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
// recording for the tools which destination and receiver it is for (a
// missing or empty record is written again, crash-safe).  Refused with a
// fixed reason (and sys_errno) when it cannot be opened or is loose.
Problem spool_open_queue(int base_fd, const char* key, const char* destination,
                         const char* address, SpoolQueue* out);
void spool_close_queue(SpoolQueue* q);

enum class SpoolLock {
    held,    // this queue holds it now
    busy,    // another process (or session) holds it
    failed,  // it cannot be opened or taken: errno says why
};

// Takes the receiver's lock without waiting.
SpoolLock spool_try_lock(SpoolQueue* q);
void spool_unlock(SpoolQueue* q);

// The names of the notifications kept, oldest first, in a block that
// free() releases; *count is how many.  Entries that are not ours are
// left out; with tidy (the lock held), temporary files that a killed
// process left more than a minute ago are removed on the way.
Problem spool_list(const SpoolQueue& q, bool tidy,
                   char (**names)[kSpoolNameSize], size_t* count);

// How many files are named as kept notifications, by reading the
// directory.
size_t spool_count(const SpoolQueue& q);

// One notification to keep: in the queue, or set aside for the reason
// given (set_aside_why not null).
struct SpoolKeeping {
    SpoolRecord record;
    const char* set_aside_why;
};

// Keeps n notifications as one batch: each written to a temporary file
// and synced, then all renamed into place, then each directory synced
// once.  *kept is how many (the first ones) were kept; the problem's
// sys_errno says why the rest were not, and nothing half-written stays.
Problem spool_keep_batch(const SpoolQueue& q, const SpoolKeeping* items,
                         size_t n, size_t* kept);

enum class SpoolLoad {
    whole,      // a record of ours that can be sent
    unusable,   // whole and ours, but holding no notification to send
    damaged,    // cut, changed or not ours: left alone
    unreadable  // gone, or not a regular file
};

// Reads a kept file into a block that free() releases (*data), decoded into
// *r (whose bindings point into it) when whole.
SpoolLoad spool_load(const SpoolQueue& q, const char* name, uint8_t** data,
                     SpoolRecord* r);

// Removes a kept notification once acknowledged.
void spool_remove(const SpoolQueue& q, const char* name);

// Moves a kept notification out of the queue into the set-aside directory,
// with the line saying why; on failure it stays where it was.
Problem spool_set_aside(const SpoolQueue& q, const char* name, const char* why);

// Opens the receiver's set-aside directory; -1 (errno ENOENT) when nothing
// was ever set aside, or (errno EPERM) when it is loose.
int spool_open_set_aside(const SpoolQueue& q);

// Puts every set-aside notification back in the queue, where its name
// orders it among the others; *moved is how many.
Problem spool_put_back(const SpoolQueue& q, size_t* moved);

// Whether a directory entry is named as the spool names what it keeps.
bool spool_is_kept_name(const char* name);

// Whether a directory entry is a temporary file of the spool's.
bool spool_is_temporary_name(const char* name);

}  // namespace netmgt

#endif
