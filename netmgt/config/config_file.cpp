#include "config/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/secret_memory.h"
#include "config/config_lexer.h"
#include "config/config_schema.h"
#include "config/file_acl.h"

namespace netmgt {

namespace {

constexpr off_t kMaxFileSize = 1 << 20;
constexpr char kSystemFile[] = "/etc/netmgt/netmgt.conf";

// A read's own state and line buffer: tens of kilobytes that may hold
// secrets, allocated once a file is open.  What may hold a secret is wiped
// before they are freed: the schema's and the bytes read, as far as the
// buffer was filled.
struct ReadState {
    LineBuffer lines;
    size_t storage_used;  // the most bytes the buffer has held
    char storage[kMaxLine + 1];
    SchemaReader schema;
};

// strerror_r, not strerror: reads run on several threads at once.
Problem errno_problem(Config* c, const char* what, int error) {
    char text[128];
    return config_problem(c, 0, "%s: %s", what,
                          strerror_r(error, text, sizeof text));
}

// What the file is and who may change it: like ssh with a private key,
// loose permissions are refused.
Problem check_file(Config* c, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) {
        return config_problem(c, 0, "is not a regular file");
    }
    if (st.st_uid != 0 && st.st_uid != geteuid()) {
        return config_problem(c, 0,
                              "is owned by another user (uid %u): it must "
                              "belong to you or to root",
                              static_cast<unsigned>(st.st_uid));
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return config_problem(c, 0,
                              "may be written by others than its owner (mode "
                              "%04o): chmod go-w",
                              static_cast<unsigned>(st.st_mode & 07777));
    }
    if (st.st_size > kMaxFileSize) {
        return config_problem(c, 0, "is larger than 1 MiB");
    }
    return {};
}

// Who may read a file that holds secrets: its owner and its group, and no
// one else through the mode or a named entry of its ACL.
Problem check_readers(Config* c, int fd, const struct stat& st) {
    if ((st.st_mode & S_IROTH) != 0) {
        return config_problem(c, 0,
                              "holds a community, passphrase or key and may "
                              "be read by any user (mode %04o): chmod o-r",
                              static_cast<unsigned>(st.st_mode & 07777));
    }
    AclReader who{};
    int error = 0;
    switch (acl_reader_of(fd, &who, &error)) {
        case AclStatus::none:
            return {};
        case AclStatus::reader:
            return config_problem(
                c, 0,
                "holds a community, passphrase or key and its ACL lets %s %u "
                "read it: setfacl -x %s:%u",
                who.is_group ? "group" : "user", static_cast<unsigned>(who.id),
                who.is_group ? "g" : "u", static_cast<unsigned>(who.id));
        case AclStatus::unreadable:
            break;
    }
    char text[128];
    return config_problem(
        c, 0,
        "holds a community, passphrase or key and its ACL cannot be read: %s",
        error != 0 ? strerror_r(error, text, sizeof text) : "unknown format");
}

// Hands the file's lines to the schema, reading at most a little past
// kMaxFileSize should the file grow after it was checked.
Problem read_lines(ReadState* s, int fd) {
    Config* c = s->schema.config;
    LineBuffer* b = &s->lines;
    off_t total = 0;
    bool at_end = false;
    for (;;) {
        char* text = nullptr;
        switch (next_line(b, at_end, &text)) {
            case LineStatus::line: {
                const Problem p = read_config_line(&s->schema, b->line, text);
                if (!p.ok()) {
                    return p;
                }
                continue;
            }
            case LineStatus::end:
                return end_config(&s->schema);
            case LineStatus::too_long:
                return config_problem(
                    c, b->line + 1, "line longer than %zu bytes", kMaxLineText);
            case LineStatus::nul:
                return config_problem(c, b->line, "holds a NUL byte");
            case LineStatus::more:
                break;
        }
        size_t room = 0;
        char* into = line_room(b, &room);
        const ssize_t got = read(fd, into, room);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errno_problem(c, "cannot be read", errno);
        }
        total += got;
        if (total > kMaxFileSize) {
            return config_problem(c, 0, "is larger than 1 MiB");
        }
        at_end = got == 0;
        b->have += static_cast<size_t>(got);
        if (b->have > s->storage_used) {
            s->storage_used = b->have;
        }
    }
}

Problem read_open_file(Config* c, const char* name, int fd, bool tolerant) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return errno_problem(c, "cannot be read", errno);
    }
    Problem p = check_file(c, st);
    if (!p.ok()) {
        return p;
    }
    auto* s = static_cast<ReadState*>(std::malloc(sizeof(ReadState)));
    if (s == nullptr) {
        return errno_problem(c, "cannot be read", ENOMEM);
    }
    start_schema(&s->schema, c, name, tolerant);
    start_lines(&s->lines, s->storage);
    s->storage_used = 0;
    p = read_lines(s, fd);
    const bool holds_secret = s->schema.holds_secret;
    wipe_schema_secrets(&s->schema);
    // The lexer ends a line with a NUL just past the bytes it holds.
    wipe(s->storage,
         s->storage_used < kMaxLine ? s->storage_used + 1 : sizeof s->storage);
    std::free(s);
    if (p.ok() && holds_secret) {
        p = check_readers(c, fd, st);
    }
    return p;
}

}  // namespace

Problem read_config_file(const char* path, const char* name, Config* out,
                         bool tolerant) {
    reset_config(out);
    out->present = true;
    if (std::strlen(path) >= sizeof out->path) {
        std::memcpy(out->path, path, sizeof out->path - 1);
        out->path[sizeof out->path - 1] = '\0';
        return config_problem(out, 0, "path is too long");
    }
    std::strcpy(out->path, path);
    // O_NONBLOCK: a FIFO in the file's place opens at once and is refused
    // as not a regular file, instead of waiting for a writer.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno_problem(out, "cannot be read", errno);
    }
    const Problem p = read_open_file(out, name, fd, tolerant);
    close(fd);
    if (!p.ok()) {
        wipe_config_secrets(out);
    }
    return p;
}

bool find_config_file(char* path, size_t cap) {
    // secure_getenv: a program running with raised privileges takes no
    // file from its caller's environment.
    const char* chosen = secure_getenv("NETMGT_CONFIG");
    if (chosen == nullptr) {
        static constexpr char kUserFile[] = "/.config/netmgt/netmgt.conf";
        const char* home = secure_getenv("HOME");
        const size_t n = home != nullptr ? std::strlen(home) : 0;
        if (n > 0 && n + sizeof kUserFile <= cap) {
            std::memcpy(path, home, n);
            std::memcpy(path + n, kUserFile, sizeof kUserFile);
            if (access(path, F_OK) == 0) {
                return true;
            }
        }
        chosen = access(kSystemFile, F_OK) == 0 ? kSystemFile : "";
    }
    const size_t n = std::strlen(chosen);
    if (n == 0 || n >= cap) {
        // Set and empty: no file.  Too long to hold: read_config_file says so.
        if (n >= cap) {
            std::memcpy(path, chosen, cap - 1);
            path[cap - 1] = '\0';
        }
        return n != 0;
    }
    std::memcpy(path, chosen, n + 1);
    return true;
}

Problem load_config(const char* name, Config* out) {
    reset_config(out);
    char path[kMaxPath + 1];
    if (!find_config_file(path, sizeof path)) {
        return {};
    }
    return read_config_file(path, name, out);
}

}  // namespace netmgt
