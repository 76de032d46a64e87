/* What a spool costs a session whose receiver is silent: closing it with
 * COUNT posted informs, every one of them then kept, and posting while
 * WAITING informs wait in the spool.
 *
 *   spool_close DIRECTORY COUNT WAITING
 *
 * DIRECTORY is an empty directory of its own: the program writes its
 * configuration file there (destination "bench-silent", informs to a
 * loopback socket it binds and never reads, spool DIRECTORY/spool,
 * spool-limit 1000000).  First it posts COUNT informs and times
 * netmgt_session_close, checking that each callback says it was kept.
 * Then it fills the receiver's place in the spool up to WAITING kept
 * files (copies of one kept by the library, under new names), opens a new
 * session and times POSTS posts one by one, each processed at once (the
 * first, which lists the spool, apart).  Prints one line:
 *
 *   CLOSE_MS FIRST_POST_MS MEDIAN_POST_MS
 *
 * Exits 1 when something was not kept or could not be measured. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench_notification.h"
#include "bench_support.h"

enum { kPosts = 200 };

struct Tally {
    long done;
    long kept;
};

static void on_done(void *context, const NetmgtError *result,
                    const char *text) {
    struct Tally *t = context;
    (void)result;
    t->done++;
    if (strstr(text, "; kept in ") != NULL) {
        t->kept++;
    } else if (t->done - t->kept == 1) {
        fprintf(stderr, "spool_close: not kept: %s\n", text);
    }
}

static int write_config(const char *dir, int port) {
    char path[4096];
    snprintf(path, sizeof path, "%s/netmgt.conf", dir);
    FILE *f = fopen(path, "w");
    if (f == NULL) {
        perror("spool_close: the configuration file");
        return -1;
    }
    fprintf(f,
            "destination bench-silent\n    address 127.0.0.1:%d\n"
            "    community bench\n    notify inform\n    timeout 60\n"
            "    spool %s/spool\n    spool-limit 1000000\n",
            port, dir);
    fclose(f);
    chmod(path, 0600);
    return setenv("NETMGT_CONFIG", path, 1);
}

/* The receiver's place in the spool: its only directory. */
static int open_place(const char *dir) {
    char spool[4096];
    snprintf(spool, sizeof spool, "%s/spool", dir);
    DIR *d = opendir(spool);
    if (d == NULL) {
        return -1;
    }
    int fd = -1;
    for (struct dirent *e; (e = readdir(d)) != NULL;) {
        if (e->d_name[0] != '.') {
            fd = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY);
            break;
        }
    }
    closedir(d);
    return fd;
}

/* Copies of one kept file until waiting are there, named as the library
 * names them, all older than what comes next. */
static int fill(const char *dir, long have, long waiting) {
    const int fd = open_place(dir);
    if (fd < 0) {
        return -1;
    }
    char sample[256] = "";
    DIR *d = fdopendir(dup(fd));
    for (struct dirent *e; d != NULL && (e = readdir(d)) != NULL;) {
        if (strstr(e->d_name, ".inform") != NULL && e->d_name[0] != '.') {
            memcpy(sample, e->d_name, strlen(e->d_name) + 1);
            break;
        }
    }
    if (d != NULL) {
        closedir(d);
    }
    static char content[70000];
    const int in = sample[0] != '\0' ? openat(fd, sample, O_RDONLY) : -1;
    const ssize_t n = in >= 0 ? read(in, content, sizeof content) : -1;
    if (in >= 0) {
        close(in);
    }
    for (long i = have; n > 0 && i < waiting; i++) {
        char name[64];
        snprintf(name, sizeof name, "%020ld-%016lx.inform", 1000 + i,
                 (unsigned long)i);
        const int out = openat(fd, name, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (out < 0 || write(out, content, (size_t)n) != n) {
            close(fd);
            return -1;
        }
        close(out);
    }
    close(fd);
    return n > 0 ? 0 : -1;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: spool_close DIRECTORY COUNT WAITING\n");
        return 2;
    }
    const long count = bench_count("COUNT", argv[2], 1);
    const long waiting = bench_count("WAITING", argv[3], 1);
    int port = 0;
    const int silent = bench_bind_loopback("spool_close", &port);
    if (silent < 0 || write_config(argv[1], port) != 0) {
        return 1;
    }
    struct BenchNotification b;
    bench_notification(&b);
    const struct timeval timeout = {60, 0};

    netmgt_session *s = bench_session_open("spool_close", "bench-silent");
    struct Tally closing = {0, 0};
    for (long i = 0; s != NULL && i < count; i++) {
        if (!netmgt_session_post(s, &b.n, timeout, on_done, &closing)) {
            fprintf(stderr, "spool_close: post %ld refused: %s\n", i,
                    netmgt_session_strerror(s));
            return 1;
        }
    }
    const double close_start = bench_now_ns();
    netmgt_session_close(s);
    const double close_ms = (bench_now_ns() - close_start) / 1e6;
    if (s == NULL || closing.kept != count) {
        fprintf(stderr, "spool_close: %ld of %ld kept at close\n", closing.kept,
                count);
        return 1;
    }

    if (fill(argv[1], count, waiting) != 0) {
        fprintf(stderr, "spool_close: could not fill the spool\n");
        return 1;
    }
    s = bench_session_open("spool_close", "bench-silent");
    struct Tally posting = {0, 0};
    double ms[kPosts];
    double first_ms = -1;
    for (int i = 0; s != NULL && i <= kPosts; i++) {
        const double start = bench_now_ns();
        if (!netmgt_session_post(s, &b.n, timeout, on_done, &posting)) {
            fprintf(stderr, "spool_close: post refused: %s\n",
                    netmgt_session_strerror(s));
            return 1;
        }
        const double took = (bench_now_ns() - start) / 1e6;
        if (i == 0) {
            first_ms = took;
        } else {
            ms[i - 1] = took;
        }
        /* The first goes out and waits for its answer; the rest are kept
         * behind it. */
    }
    netmgt_session_close(s);
    if (s == NULL || posting.kept != kPosts + 1) {
        fprintf(stderr, "spool_close: %ld of %d posts kept\n", posting.kept,
                kPosts + 1);
        return 1;
    }
    printf("%.1f %.3f %.3f\n", close_ms, first_ms, bench_median(ms, kPosts));
    close(silent);
    return 0;
}
