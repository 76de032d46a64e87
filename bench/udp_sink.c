/* The benchmark's sink: takes every datagram sent to it on loopback, so
 * that senders meet a receiver that reads (and no ICMP error comes back).
 *
 *   udp_sink PORT_FILE SECONDS
 *
 * Binds a port of its choosing on 127.0.0.1, writes the number to
 * PORT_FILE, then reads datagrams until SECONDS have passed or SIGTERM
 * comes.  On SIGUSR1 it prints one line on standard output,
 * "received COUNT last SIZE": the datagrams taken so far and the size of
 * the latest, which is how bench/run learns how large a sender's
 * notification is. */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include "bench_support.h"

enum { kBatch = 64, kLargest = 65536 };

static volatile sig_atomic_t report_wanted;
static volatile sig_atomic_t stop_wanted;

static void on_report(int sig) {
    (void)sig;
    report_wanted = 1;
}

static void on_stop(int sig) {
    (void)sig;
    stop_wanted = 1;
}

static void catch (int sig, void (*handler)(int)) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, NULL); /* no SA_RESTART: poll returns with EINTR */
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: udp_sink PORT_FILE SECONDS\n");
        return 2;
    }
    const double lifetime_ns = (double)bench_count("SECONDS", argv[2], 1) * 1e9;
    catch (SIGUSR1, on_report);
    catch (SIGTERM, on_stop);
    catch (SIGINT, on_stop);
    int port = 0;
    int fd = bench_bind_loopback("udp_sink", &port);
    if (fd < 0) {
        return 2;
    }
    /* Room for bursts while this process waits for a core. */
    int room = 8 << 20;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    }
    if (bench_write_port_file(argv[1], port) != 0) {
        return 2;
    }
    static unsigned char buffers[kBatch][kLargest];
    struct iovec iov[kBatch];
    struct mmsghdr messages[kBatch];
    unsigned long long received = 0;
    unsigned last_size = 0;
    const double end = bench_now_ns() + lifetime_ns;
    while (!stop_wanted && bench_now_ns() < end) {
        if (report_wanted) {
            report_wanted = 0;
            printf("received %llu last %u\n", received, last_size);
            fflush(stdout);
        }
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) {
            continue;
        }
        for (int i = 0; i < kBatch; i++) {
            iov[i].iov_base = buffers[i];
            iov[i].iov_len = kLargest;
            memset(&messages[i].msg_hdr, 0, sizeof messages[i].msg_hdr);
            messages[i].msg_hdr.msg_iov = &iov[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        int n = recvmmsg(fd, messages, kBatch, MSG_DONTWAIT, NULL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            perror("udp_sink: recvmmsg");
            return 1;
        }
        if (n > 0) {
            received += (unsigned long long)n;
            last_size = messages[n - 1].msg_len;
        }
    }
    return 0;
}
