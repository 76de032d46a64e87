/* The cost of one notification when one process sends many: libnetmgt's
 * session (netmgt_session_send in a loop), net-snmp's library (snmp_send of
 * the same trap in a loop) and the floor, a loop of send() of a datagram of
 * the same size on one connected socket.
 *
 *   send_loop VERSION PORT COUNT CHUNK
 *
 * VERSION is 2c or 3 (SNMPv3 authPriv: libnetmgt takes its settings from
 * the configuration file's "destination *" block, net-snmp from the
 * BENCH_V3_* variables of netsnmp_sender.h).  Each sender sends COUNT
 * notifications to 127.0.0.1:PORT in chunks of CHUNK; the three take turns
 * chunk by chunk, each round starting with the next one, after one chunk
 * each that is not counted.  For each, one line:
 *
 *   NAME WALL_NS CPU_NS MEAN_WALL_NS SIZE
 *
 * the median over the chunks of the wall time and of the thread's CPU time
 * per notification, the mean wall time over all of them, and the size of
 * its datagram.  Before that, each sender's first notification goes to a
 * socket of this program's own, which is how the sizes are learned.
 *
 * With COUNT 0 each library sends one notification to PORT, with the group
 * "loop-netmgt-VERSION" or "loop-netsnmp-VERSION", and the program ends: a
 * receiver such as snmptrapd shows that both are well formed. */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench_notification.h"
#include "bench_support.h"
#include "netsnmp_sender.h"

enum { kSenders = 3, kLargest = 65507 };

struct Sender {
    const char *name;
    int (*send_one)(struct Sender *);
    netmgt_session *session;
    struct BenchNotification notification;
    struct NetsnmpSender *netsnmp;
    int fd;
    unsigned char datagram[kLargest];
    size_t size;
    double *wall_ns;
    double *cpu_ns;
};

static int send_netmgt(struct Sender *s) {
    const struct timeval timeout = {5, 0};
    if (!netmgt_session_send(s->session, &s->notification.n, timeout)) {
        fprintf(stderr, "send_loop: libnetmgt: %s\n",
                netmgt_session_strerror(s->session));
        return -1;
    }
    return 0;
}

static int send_netsnmp(struct Sender *s) {
    return netsnmp_sender_send(s->netsnmp);
}

static int send_floor(struct Sender *s) {
    if (send(s->fd, s->datagram, s->size, 0) != (ssize_t)s->size) {
        perror("send_loop: floor: send");
        return -1;
    }
    return 0;
}

static char *destination(int port) {
    static char text[2][32];
    static int next;
    char *d = text[next++ % 2];
    snprintf(d, sizeof text[0], "127.0.0.1:%d", port);
    return d;
}

/* Waits at most five seconds for one datagram on fd: its size, or 0. */
static size_t size_of_next(int fd) {
    static unsigned char buffer[65536];
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) {
        return 0;
    }
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? (size_t)n : 0;
}

/* Opens libnetmgt's and net-snmp's senders for port, with group. */
static int open_libraries(struct Sender *netmgt, struct Sender *netsnmp,
                          const char *version, int port, const char *group) {
    netmgt_session_close(netmgt->session);
    netsnmp_sender_close(netsnmp->netsnmp);
    netsnmp->netsnmp = NULL;
    netmgt->session = bench_session_open("send_loop", destination(port));
    if (netmgt->session == NULL) {
        return -1;
    }
    bench_notification(&netmgt->notification);
    netmgt->notification.n.group = group;
    netsnmp->netsnmp = netsnmp_sender_open(version, port, group);
    return netsnmp->netsnmp != NULL ? 0 : -1;
}

/* Sends one notification of each library to a socket of ours, to learn
 * the sizes of their datagrams. */
static int learn_sizes(struct Sender *netmgt, struct Sender *netsnmp,
                       const char *version) {
    int port = 0;
    int fd = bench_bind_loopback("send_loop", &port);
    if (fd < 0 || open_libraries(netmgt, netsnmp, version, port, "grp") != 0) {
        return -1;
    }
    struct Sender *each[] = {netmgt, netsnmp};
    for (int i = 0; i < 2; i++) {
        if (each[i]->send_one(each[i]) != 0 ||
            (each[i]->size = size_of_next(fd)) == 0) {
            fprintf(stderr, "send_loop: %s's datagram did not arrive\n",
                    each[i]->name);
            return -1;
        }
    }
    close(fd);
    return 0;
}

static int run_chunk(struct Sender *s, long chunk, double *wall, double *cpu) {
    const double wall0 = bench_now_ns();
    const double cpu0 = bench_thread_cpu_ns();
    for (long i = 0; i < chunk; i++) {
        if (s->send_one(s) != 0) {
            return -1;
        }
    }
    *cpu = (bench_thread_cpu_ns() - cpu0) / (double)chunk;
    *wall = (bench_now_ns() - wall0) / (double)chunk;
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 5 ||
        (strcmp(argv[1], "2c") != 0 && strcmp(argv[1], "3") != 0)) {
        fprintf(stderr, "usage: send_loop 2c|3 PORT COUNT CHUNK\n");
        return 2;
    }
    const char *version = argv[1];
    const int port = (int)bench_count("PORT", argv[2], 1);
    const long count = bench_count("COUNT", argv[3], 0);
    const long chunk = bench_count("CHUNK", argv[4], 1);
    static struct Sender netmgt = {
        .name = "libnetmgt", .send_one = send_netmgt, .fd = -1};
    static struct Sender netsnmp = {
        .name = "net-snmp", .send_one = send_netsnmp, .fd = -1};
    static struct Sender floor_ = {
        .name = "floor", .send_one = send_floor, .fd = -1};
    if (count == 0) {
        char netmgt_group[32], netsnmp_group[32];
        snprintf(netmgt_group, sizeof netmgt_group, "loop-netmgt-%s", version);
        snprintf(netsnmp_group, sizeof netsnmp_group, "loop-netsnmp-%s",
                 version);
        int ok = open_libraries(&netmgt, &netsnmp, version, port,
                                netmgt_group) == 0 &&
                 send_netmgt(&netmgt) == 0 &&
                 open_libraries(&netmgt, &netsnmp, version, port,
                                netsnmp_group) == 0 &&
                 send_netsnmp(&netsnmp) == 0;
        netmgt_session_close(netmgt.session);
        netsnmp_sender_close(netsnmp.netsnmp);
        return ok ? 0 : 1;
    }
    const long rounds = count / chunk;
    if (rounds < 1) {
        fprintf(stderr, "send_loop: COUNT must be at least CHUNK\n");
        return 2;
    }
    if (learn_sizes(&netmgt, &netsnmp, version) != 0 ||
        open_libraries(&netmgt, &netsnmp, version, port, "grp") != 0 ||
        (floor_.fd = bench_connect_loopback(port)) < 0) {
        return 1;
    }
    floor_.size = netmgt.size;
    memset(floor_.datagram, 0x30, floor_.size);
    struct Sender *senders[kSenders] = {&netmgt, &netsnmp, &floor_};
    for (int k = 0; k < kSenders; k++) {
        struct Sender *s = senders[k];
        double wall, cpu;
        s->wall_ns = calloc((size_t)rounds, sizeof *s->wall_ns);
        s->cpu_ns = calloc((size_t)rounds, sizeof *s->cpu_ns);
        if (s->wall_ns == NULL || s->cpu_ns == NULL ||
            run_chunk(s, chunk, &wall, &cpu) != 0) {
            return 1;
        }
    }
    for (long r = 0; r < rounds; r++) {
        for (int k = 0; k < kSenders; k++) {
            struct Sender *s = senders[(r + k) % kSenders];
            if (run_chunk(s, chunk, &s->wall_ns[r], &s->cpu_ns[r]) != 0) {
                return 1;
            }
        }
    }
    for (int k = 0; k < kSenders; k++) {
        struct Sender *s = senders[k];
        double total = 0;
        for (long r = 0; r < rounds; r++) {
            total += s->wall_ns[r];
        }
        printf("%s %.0f %.0f %.0f %zu\n", s->name,
               bench_median(s->wall_ns, (size_t)rounds),
               bench_median(s->cpu_ns, (size_t)rounds), total / (double)rounds,
               s->size);
    }
    netmgt_session_close(netmgt.session);
    netsnmp_sender_close(netsnmp.netsnmp);
    return 0;
}
