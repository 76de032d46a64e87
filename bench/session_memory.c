/* What a session keeps in memory as it sends.
 *
 *   session_memory DESTINATION FIRST SECOND THIRD
 *
 * Reads the resident set (/proc/self/statm) and the bytes malloc has handed
 * out (mallinfo2: arena and mmapped chunks in use) before the session is
 * opened, then opens one for DESTINATION and sends notifications, reading
 * both again after FIRST, SECOND and THIRD sends in all (FIRST < SECOND <
 * THIRD).  Prints one line per reading:
 *
 *   SENDS RSS_BYTES ANON_BYTES MALLOC_BYTES
 *
 * SENDS is "before" for the first line; ANON_BYTES is the resident set less
 * its file-backed part. */
#include <malloc.h>
#include <stdio.h>
#include <unistd.h>

#include "bench_notification.h"
#include "bench_support.h"

struct Reading {
    long long rss;
    long long anon;
    long long malloced;
};

static struct Reading reading(void) {
    struct Reading r = {-1, -1, -1};
    long long size = 0, resident = 0, shared = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (f != NULL) {
        if (fscanf(f, "%lld %lld %lld", &size, &resident, &shared) == 3) {
            const long long page = sysconf(_SC_PAGESIZE);
            r.rss = resident * page;
            r.anon = (resident - shared) * page;
        }
        fclose(f);
    }
    const struct mallinfo2 m = mallinfo2();
    r.malloced = (long long)(m.uordblks + m.hblkhd);
    return r;
}

static void print_reading(const char *sends, struct Reading r) {
    printf("%s %lld %lld %lld\n", sends, r.rss, r.anon, r.malloced);
}

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr,
                "usage: session_memory DESTINATION FIRST SECOND THIRD\n");
        return 2;
    }
    long marks[3];
    for (int i = 0; i < 3; i++) {
        marks[i] = bench_count("FIRST, SECOND and THIRD", argv[2 + i],
                               i == 0 ? 1 : marks[i - 1] + 1);
    }
    struct BenchNotification b;
    bench_notification(&b);
    /* The reading itself is done once first, so that what it touches is
     * resident before the first reading that counts. */
    reading();
    const struct Reading before = reading();
    netmgt_session *s = bench_session_open("session_memory", argv[1]);
    if (s == NULL) {
        return 1;
    }
    struct Reading after[3];
    const struct timeval timeout = {5, 0};
    long sent = 0;
    for (int m = 0; m < 3; m++) {
        for (; sent < marks[m]; sent++) {
            if (!netmgt_session_send(s, &b.n, timeout)) {
                fprintf(stderr, "session_memory: send %ld: %s\n", sent + 1,
                        netmgt_session_strerror(s));
                return 1;
            }
        }
        after[m] = reading();
    }
    netmgt_session_close(s);
    print_reading("before", before);
    for (int m = 0; m < 3; m++) {
        char sends[32];
        snprintf(sends, sizeof sends, "%ld", marks[m]);
        print_reading(sends, after[m]);
    }
    return 0;
}
