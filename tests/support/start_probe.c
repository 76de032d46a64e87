/* start_probe: starts one trap with a destination and a time-out from the
 * command line and prints what the library made of it.
 *
 *   start_probe <destination> <seconds> <microseconds> [receive]
 *
 * prints one line: the start's result, netmgt_error.code, the milliseconds
 * the start took, then netmgt_sperror().  With "receive", the probe binds a
 * UDP socket on 127.0.0.1, appends ":<its port>" to the destination, and
 * after a successful start sends the trap and prints a second line:
 * "received <the datagram in hex>" once it is in, or "received nothing"
 * after 5 s. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "netmgt.h"
#include "support/probe_socket.h"

int main(int argc, char **argv) {
    char destination[512];
    struct timeval timeout;
    int fd = -1;
    if (argc < 4 || argc > 5 ||
        (argc == 5 && strcmp(argv[4], "receive") != 0)) {
        fprintf(stderr,
                "Usage: start_probe <destination> <seconds> <microseconds> "
                "[receive]\n");
        return 2;
    }
    timeout.tv_sec = strtol(argv[2], NULL, 10);
    timeout.tv_usec = strtol(argv[3], NULL, 10);
    snprintf(destination, sizeof destination, "%s", argv[1]);
    if (argc == 5) {
        unsigned port = 0;
        fd = bind_receiver(&port);
        if (fd < 0) {
            perror("start_probe: cannot bind a UDP socket on 127.0.0.1");
            return 2;
        }
        snprintf(destination, sizeof destination, "%s:%u", argv[1], port);
    }

    long long began = now_ms();
    int32_t started =
        netmgt_start_trap("probe", 1, 0, "g", destination, 0, 0, 1, timeout);
    long long took = now_ms() - began;
    printf("%d %d %lld %s\n", (int)started, (int)netmgt_error.code, took,
           netmgt_sperror());
    if (fd >= 0 && started) {
        struct timeval send_timeout = {5, 0};
        struct pollfd p;
        unsigned char datagram[2048];
        ssize_t n = -1;
        p.fd = fd;
        p.events = POLLIN;
        p.revents = 0;
        if (!netmgt_send_report(send_timeout, 0, 0)) {
            printf("send failed: %s\n", netmgt_sperror());
        } else if (poll(&p, 1, 5000) == 1 &&
                   (n = recv(fd, datagram, sizeof datagram, 0)) > 0) {
            printf("received ");
            for (ssize_t i = 0; i < n; i++) {
                printf("%02x", datagram[i]);
            }
            printf("\n");
        } else {
            printf("received nothing\n");
        }
    }
    return 0;
}
