/* What the benchmark's programs share: clocks, medians, port files and a
 * socket on loopback. */
#ifndef BENCH_SUPPORT_H
#define BENCH_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

/* Nanoseconds on the monotonic clock, and CPU time of the calling thread. */
double bench_now_ns(void);
double bench_thread_cpu_ns(void);

/* Sorts values[0..n) and returns the middle one (n >= 1). */
double bench_median(double *values, size_t n);

/* A UDP socket bound to 127.0.0.1 on a port of the system's choosing;
 * *port receives the number.  -1 on failure, with a message. */
int bench_bind_loopback(const char *who, int *port);

/* Writes the port number to path through a temporary name, so that a
 * reader never sees half of it.  0 on success. */
int bench_write_port_file(const char *path, int port);

/* A UDP socket connected to 127.0.0.1:port.  -1 on failure. */
int bench_connect_loopback(int port);

/* Reads a decimal count of at least min from text, or exits with a message
 * naming what it is. */
long bench_count(const char *what, const char *text, long min);

#endif
