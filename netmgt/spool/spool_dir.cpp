#include "spool/spool_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
// A kept file: a record of at most one datagram's bindings and its header.
constexpr off_t kLargestFile = 70000;

Problem refuse(char* text, size_t cap, const char* path, const char* format,
               ...) __attribute__((format(printf, 4, 5)));

Problem refuse(char* text, size_t cap, const char* path, const char* format,
               ...) {
    text[0] = '\0';
    append_format(text, cap, "spool directory \"%s\" ", shown(path).text);
    va_list args;
    va_start(args, format);
    append_vformat(text, cap, format, args);
    va_end(args);
    return failure(NETMGT_ERR_CONFIG, text);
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

void record_identity(int dir_fd, const char* destination, const char* address) {
    const int fd =
        openat(dir_fd, kIdentity,
               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return;  // there already, or it will be on a later send
    }
    char text[2 * 600 + 32];
    const int n =
        std::snprintf(text, sizeof text, "destination %s\naddress %s\n",
                      destination, address);
    if (n > 0) {
        write_all(fd, reinterpret_cast<const uint8_t*>(text),
                  static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n)
                                                       : sizeof text - 1);
    }
    close(fd);
}

int compare_names(const void* a, const void* b) {
    return std::strcmp(static_cast<const char*>(a),
                       static_cast<const char*>(b));
}

// Calls take(name) for each kept file of the queue's directory until it
// returns false.  The entries are read by getdents64 on the queue's own
// descriptor: opendir would open the directory again, ask twice for the
// descriptor's flags and allocate 32 KiB, all for a directory that is
// mostly empty.  False, with errno, when the directory cannot be read.
template <typename Take>
bool each_kept_name(int dir_fd, Take take) {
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
            if (spool_is_kept_name(e->d_name) && !take(e->d_name)) {
                return true;
            }
        }
    }
}

}  // namespace

Problem spool_open_base(const char* path, int* fd, char* text, size_t cap) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int dir = open(path, flags);
    if (dir < 0 && errno == ENOENT) {
        make_directories(path);
        dir = open(path, flags);
    }
    if (dir < 0) {
        return refuse(text, cap, path, "cannot be opened: %s",
                      system_error_text(errno).text);
    }
    struct stat st;
    const char* loose =
        fstat(dir, &st) == 0 ? loose_ownership(st) : "cannot be examined";
    if (loose != nullptr) {
        close(dir);
        return refuse(text, cap, path, "%s", loose);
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
    if (dir < 0 && errno == ENOENT) {
        mkdirat(base_fd, key, 0700);
        dir = openat(base_fd, key, flags);
    }
    if (dir < 0) {
        return failure(NETMGT_ERR_CONFIG, "cannot be opened", errno);
    }
    struct stat st;
    if (fstat(dir, &st) != 0 || loose_ownership(st) != nullptr) {
        close(dir);
        return failure(NETMGT_ERR_CONFIG, "has loose permissions", EPERM);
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

bool spool_try_lock(SpoolQueue* q) {
    if (q->lock_fd >= 0) {
        return true;
    }
    const int fd = openat(q->dir_fd, kLock,
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    q->lock_fd = fd;
    return true;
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

Problem spool_list(const SpoolQueue& q, char (**names)[kSpoolNameSize],
                   size_t* count) {
    *names = nullptr;
    *count = 0;
    size_t room = 0;
    Problem p;
    const bool listed = each_kept_name(q.dir_fd, [&](const char* name) {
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
    each_kept_name(q.dir_fd, [&](const char*) {
        n++;
        return true;
    });
    return n;
}

Problem spool_keep(const SpoolQueue& q, const SpoolRecord& r) {
    if (q.dir_fd < 0) {
        return failure(NETMGT_ERR_CONFIG, "no spool directory", EBADF);
    }
    const size_t size = spool_record_size(r);
    auto* data = static_cast<uint8_t*>(std::malloc(size));
    if (data == nullptr) {
        return failure(NETMGT_ERR_NO_MEMORY, "out of memory", ENOMEM);
    }
    spool_record_encode(r, data);
    // Named by when it was made, so that the oldest comes first whoever
    // kept it and whenever.
    char name[kSpoolNameSize];
    std::snprintf(name, sizeof name, "%020llu-%016llx%s",
                  static_cast<unsigned long long>(r.made_ns),
                  static_cast<unsigned long long>(random_bits()), kSuffix);
    char temporary[kSpoolNameSize + sizeof kTemporary];
    std::snprintf(temporary, sizeof temporary, "%s%s", kTemporary, name);
    int err = 0;
    const int fd =
        openat(q.dir_fd, temporary,
               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        err = errno;
    } else {
        if (!write_all(fd, data, size) || fsync(fd) != 0) {
            err = errno;
        }
        if (close(fd) != 0 && err == 0) {
            err = errno;
        }
        if (err == 0 && renameat(q.dir_fd, temporary, q.dir_fd, name) != 0) {
            err = errno;
        }
        if (err != 0) {
            unlinkat(q.dir_fd, temporary, 0);
        } else if (fsync(q.dir_fd) != 0) {
            err = errno;
        }
    }
    std::free(data);
    if (err != 0) {
        return failure(NETMGT_ERR_CONFIG, "cannot be written", err);
    }
    return {};
}

bool spool_load(const SpoolQueue& q, const char* name, uint8_t** data,
                SpoolRecord* r) {
    *data = nullptr;
    const int fd =
        openat(q.dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
              st.st_size <= kLargestFile;
    uint8_t* buf =
        ok ? static_cast<uint8_t*>(std::malloc(st.st_size)) : nullptr;
    size_t got = 0;
    while (buf != nullptr && got < static_cast<size_t>(st.st_size)) {
        const ssize_t n = read(fd, buf + got, st.st_size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    ok = buf != nullptr && got == static_cast<size_t>(st.st_size) &&
         spool_record_decode(buf, got, r);
    if (!ok) {
        std::free(buf);
        return false;
    }
    *data = buf;
    return true;
}

void spool_remove(const SpoolQueue& q, const char* name) {
    unlinkat(q.dir_fd, name, 0);
}

}  // namespace netmgt
