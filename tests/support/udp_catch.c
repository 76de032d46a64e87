/* A one-datagram UDP receiver for the install and package tests.
 *
 *   udp_catch PORT_FILE SECONDS
 *
 * Binds a port of its choosing on 127.0.0.1, writes the number to PORT_FILE
 * (through a temporary name, so a reader never sees half of it), then waits
 * at most SECONDS for one datagram and prints it in hex on standard output.
 * Exits 1 when nothing came in time. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: udp_catch PORT_FILE SECONDS\n");
        return 2;
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in addr = {0};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, (struct sockaddr *)&addr, sizeof addr) != 0 ||
        getsockname(fd, (struct sockaddr *)&addr, &len) != 0) {
        perror("udp_catch: socket");
        return 2;
    }
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.tmp", argv[1]);
    FILE *port_file = fopen(temporary, "w");
    if (port_file == NULL ||
        fprintf(port_file, "%d\n", ntohs(addr.sin_port)) < 0 ||
        fclose(port_file) != 0 || rename(temporary, argv[1]) != 0) {
        perror("udp_catch: port file");
        return 2;
    }
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, atoi(argv[2]) * 1000) != 1) {
        fprintf(stderr, "udp_catch: no datagram within %s s\n", argv[2]);
        return 1;
    }
    static unsigned char datagram[65536];
    ssize_t n = recv(fd, datagram, sizeof datagram, 0);
    if (n < 0) {
        perror("udp_catch: recv");
        return 2;
    }
    for (ssize_t i = 0; i < n; i++) {
        printf("%02x", datagram[i]);
    }
    printf("\n");
    return 0;
}
