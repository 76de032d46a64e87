/* Sends through the library, then looks for secrets in its own memory, as
 * a core dump or a debugger would find them.
 *
 *   secret_probe oneshot|session DESTINATION NAME=MASKED ...
 *
 * Each MASKED is a secret (a passphrase, a community, a key) in hex with
 * every byte XORed with 0x5a, so that the probe never holds it plainly.
 * oneshot sends a trap with the one-trap calls, then looks; session opens
 * a session, sends, looks ("open"), closes it and looks again ("closed").
 * For each secret it prints "PHASE NAME dumped=N excluded=M": how many
 * copies lie in memory a core dump holds, and in memory it leaves out
 * (MADV_DONTDUMP).  Exits 1 when a send fails. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "netmgt.h"

enum { kMask = 0x5a, kMostSecrets = 16, kMostRegions = 4096 };

struct Secret {
    const char *name;
    unsigned char masked[256];
    size_t len;
};

struct Region {
    unsigned long start;
    unsigned long end;
    int excluded; /* VmFlags dd */
};

static int hex(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : -1;
}

static int parse_secret(char *arg, struct Secret *s) {
    char *eq = strchr(arg, '=');
    if (eq == NULL) {
        return 0;
    }
    *eq = '\0';
    s->name = arg;
    s->len = 0;
    for (const char *p = eq + 1;
         p[0] != '\0' && p[1] != '\0' && s->len < sizeof s->masked; p += 2) {
        s->masked[s->len++] = (unsigned char)(hex(p[0]) * 16 + hex(p[1]));
    }
    return s->len > 0;
}

/* Readable regions from smaps, with whether core dumps leave them out. */
static size_t read_regions(struct Region *out, size_t cap) {
    FILE *f = fopen("/proc/self/smaps", "r");
    size_t n = 0;
    char line[512];
    int readable = 0;
    while (f != NULL && fgets(line, sizeof line, f) != NULL) {
        unsigned long start;
        unsigned long end;
        char perms[8];
        if (sscanf(line, "%lx-%lx %7s", &start, &end, perms) == 3) {
            readable = perms[0] == 'r' && strstr(line, "[vvar]") == NULL &&
                       strstr(line, "[vsyscall]") == NULL && n < cap;
            if (readable) {
                out[n] = (struct Region){start, end, 0};
                n++;
            }
        } else if (readable && strncmp(line, "VmFlags:", 8) == 0) {
            out[n - 1].excluded = strstr(line, " dd") != NULL;
        }
    }
    if (f != NULL) {
        fclose(f);
    }
    return n;
}

static int matches(const unsigned char *at, const struct Secret *s) {
    for (size_t j = 0; j < s->len; j++) {
        if ((unsigned char)(at[j] ^ kMask) != s->masked[j]) {
            return 0;
        }
    }
    return 1;
}

static void look(const char *phase, struct Secret *secrets, size_t count) {
    static struct Region regions[kMostRegions];
    const size_t n = read_regions(regions, kMostRegions);
    size_t dumped[kMostSecrets] = {0};
    size_t excluded[kMostSecrets] = {0};
    const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    for (size_t r = 0; r < n && mem >= 0; r++) {
        const size_t size = regions[r].end - regions[r].start;
        /* A buffer of its own, mapped after the regions were listed. */
        unsigned char *copy = mmap(NULL, size, PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (copy == MAP_FAILED) {
            continue;
        }
        const ssize_t got = pread(mem, copy, size, (off_t)regions[r].start);
        for (size_t k = 0; k < count; k++) {
            for (ssize_t i = 0; got > 0 && i + (ssize_t)secrets[k].len <= got;
                 i++) {
                if (matches(copy + i, &secrets[k])) {
                    (regions[r].excluded ? excluded : dumped)[k]++;
                }
            }
        }
        munmap(copy, size);
    }
    if (mem >= 0) {
        close(mem);
    }
    for (size_t k = 0; k < count; k++) {
        printf("%s %s dumped=%zu excluded=%zu\n", phase, secrets[k].name,
               dumped[k], excluded[k]);
    }
}

static AttributeRecord one_attribute(const int32_t *value) {
    AttributeRecord r;
    memset(&r, 0, sizeof r);
    strcpy(r.name, "probe");
    r.type = NETMGT_INTEGER;
    r.length = 4;
    r.value = value;
    return r;
}

int main(int argc, char **argv) {
    struct Secret secrets[kMostSecrets];
    size_t count = 0;
    for (int i = 3; i < argc && count < kMostSecrets; i++) {
        if (parse_secret(argv[i], &secrets[count])) {
            count++;
        }
    }
    if (argc < 3) {
        fprintf(stderr,
                "Usage: %s oneshot|session DESTINATION NAME=MASKED ...\n",
                argv[0]);
        return 2;
    }
    const struct timeval timeout = {5, 0};
    const int32_t value = 1;
    if (strcmp(argv[1], "oneshot") == 0) {
        if (!netmgt_start_trap("o", 1, 0, "g", argv[2], 0, 0, 1, timeout) ||
            !netmgt_build_report(one_attribute(&value), NULL) ||
            !netmgt_send_report(timeout, 0, 0)) {
            fprintf(stderr, "send: %s\n", netmgt_sperror());
            return 1;
        }
        look("sent", secrets, count);
        return 0;
    }
    netmgt_session *s = netmgt_session_open(argv[2], timeout);
    const AttributeRecord record = one_attribute(&value);
    const NetmgtNotification n = {.origin = "o",
                                  .agent = 1,
                                  .group = "g",
                                  .priority = 1,
                                  .attributes = &record,
                                  .attribute_count = 1};
    if (s == NULL || !netmgt_session_send(s, &n, timeout)) {
        fprintf(stderr, "send: %s\n", netmgt_session_strerror(s));
        return 1;
    }
    look("open", secrets, count);
    netmgt_session_close(s);
    look("closed", secrets, count);
    return 0;
}
