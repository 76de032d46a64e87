#include "spool/spool_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "base/host_values.h"
#include "base/system_error.h"
#include "netmgt.h"
#include "text/shown_text.h"

namespace netmgt {

namespace {

constexpr char kSuffix[] = ".inform";
constexpr char kTemporary[] = ".tmp-";
constexpr char kLock[] = ".lock";
constexpr char kIdentity[] = "receiver";
constexpr char kSetAside[] = "set-aside";
constexpr char kWhy[] = ".why";
// A batch larger than this is synced by one syncfs rather than an fsync
// per file: on a file system where each fsync of a new file commits the
// journal (8 ms on a virtual disk), 10,000 informs kept at a close would
// take over a minute, one syncfs about half a second.
constexpr size_t kSyncEachUpTo = 8;
// A temporary file this old was left by a process killed while keeping.
constexpr time_t kStaleSeconds = 60;
// A kept file: a record of at most one datagram's bindings and its header.
constexpr off_t kLargestFile = 70000;

Problem refuse(TextBuffer* text, const char* path, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

Problem refuse(TextBuffer* text, const char* path, const char* format, ...) {
    text->clear();
    text->append_format("spool directory \"%s\" ", shown(path).text);
    va_list args;
    va_start(args, format);
    text->append_vformat(format, args);
    va_end(args);
    return failure(NETMGT_ERR_CONFIG, text->c_str());
}

// The directory and its parents, made as needed.
void make_directories(const char* path) {
    char prefix[4096];
    const size_t n = strnlen(path, sizeof prefix - 1);
    for (size_t i = 1; i <= n; i++) {
        if (i == n || path[i] == '/') {
            std::memcpy(prefix, path, i);
            prefix[i] = '\0';
            mkdir(prefix, 0700);
        }
    }
}

// Who may change a directory of the spool: as for the configuration file.
const char* loose_ownership(const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) {
        return "is not a directory";
    }
    if (st.st_uid != 0 && st.st_uid != geteuid()) {
        return "is owned by another user: it must belong to you or to root";
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "may be written by others than its owner: chmod go-w";
    }
    return nullptr;
}

void put_plain_or_escaped(const char* text, char* out, size_t* n, size_t cap) {
    static const char digits[] = "0123456789abcdef";
    for (const char* p = text; *p != '\0' && *n + 4 < cap; p++) {
        const auto c = static_cast<unsigned char>(*p);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') ||
                           std::strchr("._:,=+-[]", c) != nullptr;
        if (plain) {
            out[(*n)++] = static_cast<char>(c);
        } else {
            out[(*n)++] = '%';
            out[(*n)++] = digits[c >> 4];
            out[(*n)++] = digits[c & 15];
        }
    }
}

// FNV-1a: names a long key apart from others; not a safeguard of anything.
uint64_t fnv1a(const char* a, const char* b) {
    uint64_t h = 0xcbf29ce484222325u;
    for (const char* text : {a, "\n", b}) {
        for (const char* p = text; *p != '\0'; p++) {
            h = (h ^ static_cast<unsigned char>(*p)) * 0x100000001b3u;
        }
    }
    return h;
}

bool write_all(int fd, const uint8_t* d, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, d, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            if (w == 0) {
                errno = EIO;
            }
            return false;
        }
        d += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Writes n bytes to a new temporary file of the directory and, with sync,
// syncs it; 0, or the errno of the failure (nothing left behind then).
int write_new(int dir_fd, const char* temporary, const uint8_t* d, size_t n,
              bool sync) {
    const int fd =
        openat(dir_fd, temporary,
               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return errno;
    }
    int err = 0;
    if (!write_all(fd, d, n) || (sync && fsync(fd) != 0)) {
        err = errno;
    }
    if (close(fd) != 0 && err == 0) {
        err = errno;
    }
    if (err != 0) {
        unlinkat(dir_fd, temporary, 0);
    }
    return err;
}

// A temporary name the spool's tidying knows, for the file to be named.
void temporary_for(const char* name, char* out, size_t cap) {
    std::snprintf(out, cap, "%s%016llx-%s", kTemporary,
                  static_cast<unsigned long long>(random_bits()), name);
}

// Writes the file as kept files are written: a temporary file, synced,
// renamed over name, the directory synced; 0 or the errno.
int replace_file(int dir_fd, const char* name, const char* text) {
    char temporary[kSpoolNameSize + 64];
    temporary_for(name, temporary, sizeof temporary);
    int err =
        write_new(dir_fd, temporary, reinterpret_cast<const uint8_t*>(text),
                  std::strlen(text), true);
    if (err == 0 && renameat(dir_fd, temporary, dir_fd, name) != 0) {
        err = errno;
        unlinkat(dir_fd, temporary, 0);
    }
    if (err == 0 && fsync(dir_fd) != 0) {
        err = errno;
    }
    return err;
}

// A record of whom the directory is for that a kill left missing or
// empty is written again; one there is never changed.
void record_identity(int dir_fd, const char* destination, const char* address) {
    struct stat st;
    if (fstatat(dir_fd, kIdentity, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !(S_ISREG(st.st_mode) && st.st_size == 0)) {
        return;
    }
    char text[2 * 600 + 32];
    std::snprintf(text, sizeof text, "destination %s\naddress %s\n",
                  destination, address);
    replace_file(dir_fd, kIdentity, text);
}

int compare_names(const void* a, const void* b) {
    return std::strcmp(static_cast<const char*>(a),
                       static_cast<const char*>(b));
}

// Calls take(name) for each entry of the queue's directory until it
// returns false.  The entries are read by getdents64 on the queue's own
// descriptor: opendir would open the directory again, ask twice for the
// descriptor's flags and allocate 32 KiB, all for a directory that is
// mostly empty.  False, with errno, when the directory cannot be read.
template <typename Take>
bool each_entry(int dir_fd, Take take) {
    if (lseek(dir_fd, 0, SEEK_SET) != 0) {
        return false;
    }
    alignas(dirent64) char entries[4096];
    for (;;) {
        const ssize_t got = getdents64(dir_fd, entries, sizeof entries);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const dirent64*>(entries + at);
            at += e->d_reclen;
            if (!take(e->d_name)) {
                return true;
            }
        }
    }
}

// Removes a temporary file that a process killed while keeping left
// behind: none is younger than a minute, so none is being written now.
void remove_if_stale(int dir_fd, const char* name, time_t now) {
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && st.st_mtime + kStaleSeconds < now) {
        unlinkat(dir_fd, name, 0);
    }
}

}  // namespace

const char* spool_loose_directory(int dir_fd) {
    struct stat st;
    return fstat(dir_fd, &st) == 0 ? loose_ownership(st) : "cannot be examined";
}

Problem spool_open_base(const char* path, int* fd, TextBuffer* text) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int dir = open(path, flags);
    if (dir < 0 && errno == ENOENT) {
        make_directories(path);
        dir = open(path, flags);
    }
    if (dir < 0) {
        return refuse(text, path, "cannot be opened: %s",
                      system_error_text(errno).text);
    }
    const char* loose = spool_loose_directory(dir);
    if (loose != nullptr) {
        close(dir);
        return refuse(text, path, "%s", loose);
    }
    *fd = dir;
    return {};
}

void spool_receiver_key(const char* destination, const char* address,
                        char* out) {
    size_t n = 0;
    if (std::strcmp(destination, address) != 0) {
        put_plain_or_escaped(destination, out, &n, kSpoolKeySize);
        out[n++] = '=';
    }
    put_plain_or_escaped(address, out, &n, kSpoolKeySize);
    // A key that fills the room is cut, and the hash keeps it apart from
    // others cut the same way.
    if (n + 4 >= kSpoolKeySize - 1) {
        n = 200;
        std::snprintf(
            out + n, kSpoolKeySize - n, "~%016llx",
            static_cast<unsigned long long>(fnv1a(destination, address)));
        return;
    }
    out[n] = '\0';
}

Problem spool_open_queue(int base_fd, const char* key, const char* destination,
                         const char* address, SpoolQueue* out) {
    out->dir_fd = -1;
    out->lock_fd = -1;
    // Made the first time only: it is there on every later send.
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int dir = openat(base_fd, key, flags);
    if (dir < 0 && errno == ENOENT && mkdirat(base_fd, key, 0700) == 0) {
        // The new directory's name is durable before anything is kept in it.
        fsync(base_fd);
        dir = openat(base_fd, key, flags);
    }
    if (dir < 0) {
        return failure(NETMGT_ERR_CONFIG, "cannot be opened", errno);
    }
    const char* loose = spool_loose_directory(dir);
    if (loose != nullptr) {
        close(dir);
        return failure(NETMGT_ERR_CONFIG, loose, EPERM);
    }
    record_identity(dir, destination, address);
    out->dir_fd = dir;
    return {};
}

void spool_close_queue(SpoolQueue* q) {
    spool_unlock(q);
    if (q->dir_fd >= 0) {
        close(q->dir_fd);
        q->dir_fd = -1;
    }
}

SpoolLock spool_try_lock(SpoolQueue* q) {
    if (q->lock_fd >= 0) {
        return SpoolLock::held;
    }
    const int fd = openat(q->dir_fd, kLock,
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return SpoolLock::failed;
    }
    int taken = flock(fd, LOCK_EX | LOCK_NB);
    while (taken != 0 && errno == EINTR) {
        taken = flock(fd, LOCK_EX | LOCK_NB);
    }
    if (taken != 0) {
        // Only a lock that another holds is worth waiting for.
        const int err = errno;
        close(fd);
        errno = err;
        return err == EWOULDBLOCK ? SpoolLock::busy : SpoolLock::failed;
    }
    q->lock_fd = fd;
    return SpoolLock::held;
}

void spool_unlock(SpoolQueue* q) {
    if (q->lock_fd >= 0) {
        close(q->lock_fd);  // releases the lock
        q->lock_fd = -1;
    }
}

bool spool_is_kept_name(const char* name) {
    for (int i = 0; i < 20; i++) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
    }
    if (name[20] != '-') {
        return false;
    }
    for (int i = 21; i < 37; i++) {
        if (!((name[i] >= '0' && name[i] <= '9') ||
              (name[i] >= 'a' && name[i] <= 'f'))) {
            return false;
        }
    }
    return std::strcmp(name + 37, kSuffix) == 0;
}

bool spool_is_temporary_name(const char* name) {
    return std::strncmp(name, kTemporary, sizeof kTemporary - 1) == 0;
}

Problem spool_list(const SpoolQueue& q, bool tidy,
                   char (**names)[kSpoolNameSize], size_t* count) {
    *names = nullptr;
    *count = 0;
    size_t room = 0;
    Problem p;
    // clock_gettime rather than time(): the library imports it already,
    // and each import is bound when any program that links it starts.
    timespec clock{};
    clock_gettime(CLOCK_REALTIME, &clock);
    const time_t now = clock.tv_sec;
    const bool listed = each_entry(q.dir_fd, [&](const char* name) {
        if (tidy && spool_is_temporary_name(name)) {
            remove_if_stale(q.dir_fd, name, now);
            return true;
        }
        if (!spool_is_kept_name(name)) {
            return true;
        }
        if (*count == room) {
            room = room == 0 ? 64 : room * 2;
            auto* more = static_cast<char(*)[kSpoolNameSize]>(
                std::realloc(*names, room * kSpoolNameSize));
            if (more == nullptr) {
                p = failure(NETMGT_ERR_NO_MEMORY, "out of memory", ENOMEM);
                return false;
            }
            *names = more;
        }
        std::memcpy((*names)[(*count)++], name, std::strlen(name) + 1);
        return true;
    });
    if (!listed) {
        p = failure(NETMGT_ERR_CONFIG, "cannot be listed", errno);
    }
    if (*count > 0) {
        std::qsort(*names, *count, kSpoolNameSize, compare_names);
    }
    return p;
}

size_t spool_count(const SpoolQueue& q) {
    size_t n = 0;
    each_entry(q.dir_fd, [&](const char* name) {
        n += spool_is_kept_name(name) ? 1 : 0;
        return true;
    });
    return n;
}

Problem spool_keep_batch(const SpoolQueue& q, const SpoolKeeping* items,
                         size_t n, size_t* kept) {
    *kept = 0;
    if (q.dir_fd < 0) {
        return failure(NETMGT_ERR_CONFIG, "no spool directory", EBADF);
    }
    auto* names =
        static_cast<char(*)[kSpoolNameSize]>(std::malloc(n * kSpoolNameSize));
    auto* temporaries = static_cast<char(*)[kSpoolNameSize + 32]>(
        std::malloc(n * (kSpoolNameSize + 32)));
    int aside_fd = -1;
    int err = names == nullptr || temporaries == nullptr ? ENOMEM : 0;
    const bool sync_each = n <= kSyncEachUpTo;
    // Each file written and synced: none is in the queue yet.
    size_t written = 0;
    for (; err == 0 && written < n; written++) {
        const SpoolKeeping& item = items[written];
        if (item.set_aside_why != nullptr && aside_fd < 0) {
            aside_fd = spool_open_set_aside(q);
            if (aside_fd < 0) {
                err = errno;
                break;
            }
        }
        const size_t size = spool_record_size(item.record);
        auto* data = static_cast<uint8_t*>(std::malloc(size));
        if (data == nullptr) {
            err = ENOMEM;
            break;
        }
        spool_record_encode(item.record, data);
        // Named by when it was made, so that the oldest comes first
        // whoever kept it and whenever.
        std::snprintf(names[written], kSpoolNameSize, "%020llu-%016llx%s",
                      static_cast<unsigned long long>(item.record.made_ns),
                      static_cast<unsigned long long>(random_bits()), kSuffix);
        temporary_for(names[written], temporaries[written],
                      kSpoolNameSize + 32);
        err = write_new(q.dir_fd, temporaries[written], data, size, sync_each);
        std::free(data);
        if (err == 0 && item.set_aside_why != nullptr) {
            char why[kSpoolNameSize + sizeof kWhy];
            std::snprintf(why, sizeof why, "%s%s", names[written], kWhy);
            err = replace_file(aside_fd, why, item.set_aside_why);
            if (err != 0) {
                unlinkat(q.dir_fd, temporaries[written], 0);
            }
        }
        if (err != 0) {
            break;
        }
    }
    if (!sync_each && written > 0 && syncfs(q.dir_fd) != 0) {
        err = errno;
        for (size_t k = 0; k < written; k++) {
            unlinkat(q.dir_fd, temporaries[k], 0);
        }
        written = 0;
    }
    // Then all renamed into place, and each directory synced once: a batch
    // is as crash-safe as one file.
    for (size_t i = 0; i < written; i++) {
        const bool aside = items[i].set_aside_why != nullptr;
        if (renameat(q.dir_fd, temporaries[i], aside ? aside_fd : q.dir_fd,
                     names[i]) != 0) {
            err = errno;
            for (size_t k = i; k < written; k++) {
                unlinkat(q.dir_fd, temporaries[k], 0);
            }
            written = i;
            break;
        }
    }
    if (written > 0 && fsync(q.dir_fd) != 0) {
        err = errno;
        written = 0;
    }
    if (aside_fd >= 0) {
        if (written > 0 && fsync(aside_fd) != 0) {
            err = errno;
            written = 0;
        }
        close(aside_fd);
    }
    std::free(names);
    std::free(temporaries);
    *kept = written;
    if (err != 0) {
        return failure(NETMGT_ERR_CONFIG, "cannot be written", err);
    }
    return {};
}

SpoolLoad spool_load(const SpoolQueue& q, const char* name, uint8_t** data,
                     SpoolRecord* r) {
    *data = nullptr;
    const int fd =
        openat(q.dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return SpoolLoad::unreadable;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return SpoolLoad::unreadable;
    }
    if (st.st_size <= 0 || st.st_size > kLargestFile) {
        close(fd);
        return SpoolLoad::damaged;
    }
    const auto file_size = static_cast<size_t>(st.st_size);
    auto* buf = static_cast<uint8_t*>(std::malloc(file_size));
    size_t got = 0;
    while (buf != nullptr && got < file_size) {
        const ssize_t n = read(fd, buf + got, file_size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (buf == nullptr || got != file_size) {
        std::free(buf);
        return SpoolLoad::unreadable;
    }
    const RecordCheck check = spool_record_check(buf, got, r);
    if (check != RecordCheck::whole) {
        std::free(buf);
        return check == RecordCheck::damaged ? SpoolLoad::damaged
                                             : SpoolLoad::unusable;
    }
    *data = buf;
    return SpoolLoad::whole;
}

void spool_remove(const SpoolQueue& q, const char* name) {
    unlinkat(q.dir_fd, name, 0);
}

int spool_open_set_aside(const SpoolQueue& q) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(q.dir_fd, kSetAside, flags);
    if (fd < 0 && errno == ENOENT && mkdirat(q.dir_fd, kSetAside, 0700) == 0) {
        fsync(q.dir_fd);
        fd = openat(q.dir_fd, kSetAside, flags);
    }
    if (fd >= 0 && spool_loose_directory(fd) != nullptr) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

Problem spool_set_aside(const SpoolQueue& q, const char* name,
                        const char* why) {
    const int aside_fd = spool_open_set_aside(q);
    if (aside_fd < 0) {
        return failure(NETMGT_ERR_CONFIG, "cannot be set aside", errno);
    }
    char why_name[kSpoolNameSize + sizeof kWhy];
    std::snprintf(why_name, sizeof why_name, "%s%s", name, kWhy);
    int err = replace_file(aside_fd, why_name, why);
    if (err == 0 && renameat(q.dir_fd, name, aside_fd, name) != 0) {
        err = errno;
        unlinkat(aside_fd, why_name, 0);
    }
    if (err == 0 && (fsync(aside_fd) != 0 || fsync(q.dir_fd) != 0)) {
        err = errno;
    }
    close(aside_fd);
    if (err != 0) {
        return failure(NETMGT_ERR_CONFIG, "cannot be set aside", err);
    }
    return {};
}

Problem spool_put_back(const SpoolQueue& q, size_t* moved) {
    *moved = 0;
    const int aside_fd = openat(
        q.dir_fd, kSetAside, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (aside_fd < 0) {
        return errno == ENOENT
                   ? Problem{}
                   : failure(NETMGT_ERR_CONFIG, "cannot be opened", errno);
    }
    if (spool_loose_directory(aside_fd) != nullptr) {
        close(aside_fd);
        return failure(NETMGT_ERR_CONFIG, "has loose permissions", EPERM);
    }
    int err = 0;
    // A directory read while entries leave it may pass some over: it is
    // read again until a reading moves nothing.
    for (size_t before = SIZE_MAX; err == 0 && before != *moved;) {
        before = *moved;
        const bool walked = each_entry(aside_fd, [&](const char* name) {
            if (!spool_is_kept_name(name)) {
                return true;
            }
            if (renameat(aside_fd, name, q.dir_fd, name) != 0) {
                err = errno;
                return false;
            }
            char why_name[256 + sizeof kWhy];
            std::snprintf(why_name, sizeof why_name, "%s%s", name, kWhy);
            unlinkat(aside_fd, why_name, 0);
            ++*moved;
            return true;
        });
        if (!walked && err == 0) {
            err = errno;
        }
    }
    if (*moved > 0 && (fsync(q.dir_fd) != 0 || fsync(aside_fd) != 0) &&
        err == 0) {
        err = errno;
    }
    close(aside_fd);
    if (err != 0) {
        return failure(NETMGT_ERR_CONFIG, "cannot be put back", err);
    }
    return {};
}

}  // namespace netmgt
