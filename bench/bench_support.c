/*
 * Turns clock readings into doubles in nanoseconds, sorts samples for their median, and opens UDP
 * sockets on 127.0.0.1. Both socket functions build their address with the same helper, and a
 * failure closes the descriptor before returning -1. Apart from the argument parser, which ends
 * the program, failures are reported on stderr and left to the caller.
 */
#include "bench_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static double ns_of(clockid_t clock) {
    struct timespec t;
    clock_gettime(clock, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

double bench_now_ns(void) { return ns_of(CLOCK_MONOTONIC); }

double bench_thread_cpu_ns(void) { return ns_of(CLOCK_THREAD_CPUTIME_ID); }

static int by_value(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    /* Yields -1, 0 or 1; returning x - y as an int would cut 0.4 to 0 and make unequal values look
       the same. */
    return (x > y) - (x < y);
}

double bench_median(double *values, size_t n) {
    qsort(values, n, sizeof *values, by_value);
    /* The array is sorted by now: n = 5 takes values[2], n = 4 averages values[1] and values[2]. */
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

static struct sockaddr_in loopback(int port) {
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    return a;
}

int bench_bind_loopback(const char *who, int *port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    /* Port 0 makes bind pick a free port, so getsockname must follow it to read the number back
       into a. */
    if (fd < 0 || bind(fd, (struct sockaddr *)&a, sizeof a) != 0 ||
        getsockname(fd, (struct sockaddr *)&a, &len) != 0) {
        fprintf(stderr, "%s: ", who);
        perror("socket on 127.0.0.1");
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

int bench_write_port_file(const char *path, int port) {
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.tmp", path);
    FILE *f = fopen(temporary, "w");
    /* Buffered output may fail only at fclose, so its result is checked before rename puts the
       file in place. */
    if (f == NULL || fprintf(f, "%d\n", port) < 0 || fclose(f) != 0 ||
        rename(temporary, path) != 0) {
        perror(path);
        return -1;
    }
    return 0;
}

int bench_connect_loopback(int port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a = loopback(port);
    if (fd < 0 || connect(fd, (struct sockaddr *)&a, sizeof a) != 0) {
        perror("connect to 127.0.0.1");
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    return fd;
}

long bench_count(const char *what, const char *text, long min) {
    char *end = NULL;
    long n = strtol(text, &end, 10);
    /* Rejects text with no digits, and trailing characters as in "12x". */
    if (end == text || *end != '\0' || n < min) {
        fprintf(stderr,
                "%s must be a whole number of at least %ld, not \"%s\"\n", what,
                min, text);
        exit(2);
    }
    return n;
}
