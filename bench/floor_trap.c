/* The floor of a one-process trap: a program that is started, sends one
 * datagram of the given size to 127.0.0.1:PORT and exits.  Whatever a trap
 * sender does beyond this is its own cost.
 *
 *   floor_trap PORT SIZE */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

static unsigned char datagram[65507];

int main(int argc, char **argv) {
    if (argc != 3) {
        return 2;
    }
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons((unsigned short)atoi(argv[1]));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size_t size = (size_t)atoi(argv[2]);
    if (size > sizeof datagram) {
        return 2;
    }
    memset(datagram, 0x30, size);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || sendto(fd, datagram, size, 0, (struct sockaddr *)&to,
                         sizeof to) != (ssize_t)size) {
        return 1;
    }
    return 0;
}
