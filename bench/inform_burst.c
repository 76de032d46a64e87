/* Informs posted at once through a session and run from an event loop
 * (netmgt_session_fd, netmgt_session_next_ms, netmgt_session_process) until
 * every one is acknowledged.
 *
 *   inform_burst DESTINATION COUNT REPEATS
 *
 * Each repeat opens a session for DESTINATION (a name in the configuration
 * file that sends informs), posts COUNT notifications and runs the loop
 * until every callback has come; the time from the first post to the last
 * callback is what counts (opening is not).  Prints one line:
 *
 *   MEDIAN_MS MIN_MS MAX_MS
 *
 * Exits 1 when a notification was not acknowledged or the loop ran longer
 * than a minute. */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>

#include "bench_notification.h"
#include "bench_support.h"

enum { kLoopLimitMs = 60000 };

struct Tally {
    long done;
    long failed;
};

static void on_done(void *context, const NetmgtError *result,
                    const char *text) {
    struct Tally *t = context;
    t->done++;
    if (result->code != NETMGT_OK) {
        if (t->failed++ == 0) {
            fprintf(stderr, "inform_burst: not acknowledged: %s\n", text);
        }
    }
}

/* One burst: the milliseconds it took, or a negative number. */
static double burst(const char *destination, long count) {
    netmgt_session *s = bench_session_open("inform_burst", destination);
    if (s == NULL) {
        return -1;
    }
    struct BenchNotification b;
    bench_notification(&b);
    struct Tally tally = {0, 0};
    const struct timeval timeout = {30, 0};
    const double start = bench_now_ns();
    for (long i = 0; i < count; i++) {
        if (!netmgt_session_post(s, &b.n, timeout, on_done, &tally)) {
            fprintf(stderr, "inform_burst: post %ld refused: %s\n", i,
                    netmgt_session_strerror(s));
            netmgt_session_close(s);
            return -1;
        }
    }
    const int fd = netmgt_session_fd(s);
    while (tally.done < count) {
        const double left_ms = kLoopLimitMs - (bench_now_ns() - start) / 1e6;
        if (left_ms <= 0) {
            fprintf(stderr, "inform_burst: %ld of %ld done after %d s\n",
                    tally.done, count, kLoopLimitMs / 1000);
            netmgt_session_close(s);
            return -1;
        }
        int wait_ms = netmgt_session_next_ms(s);
        if (wait_ms < 0 || wait_ms > left_ms) {
            wait_ms = (int)left_ms;
        }
        struct pollfd p = {fd, POLLIN, 0};
        poll(&p, 1, wait_ms);
        netmgt_session_process(s);
    }
    const double ms = (bench_now_ns() - start) / 1e6;
    netmgt_session_close(s);
    return tally.failed == 0 ? ms : -1;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: inform_burst DESTINATION COUNT REPEATS\n");
        return 2;
    }
    const long count = bench_count("COUNT", argv[2], 1);
    const long repeats = bench_count("REPEATS", argv[3], 1);
    double *ms = calloc((size_t)repeats, sizeof *ms);
    if (ms == NULL) {
        return 1;
    }
    for (long r = 0; r < repeats; r++) {
        if ((ms[r] = burst(argv[1], count)) < 0) {
            return 1;
        }
    }
    const double median = bench_median(ms, (size_t)repeats);
    printf("%.1f %.1f %.1f\n", median, ms[0], ms[repeats - 1]);
    free(ms);
    return 0;
}
