/* session_start_probe: starts a session with netmgt_session_start, reading
 * no configuration file, and prints what the library made of it.
 *
 *   session_start_probe post <destination> <look-up ms> [receive]
 *   session_start_probe send <destination> <look-up ms> <send ms>
 *   session_start_probe close <destination> <look-up ms>
 *
 * Both print first "start <milliseconds the call took> <error code>
 * <fd usable: 1 or 0> <next_ms> <error text>".  post then posts two traps
 * (time-out 20 s), runs the session's event loop (poll on its descriptor
 * for next_ms, then process) until both are called back or 20 s passed,
 * and prints "done <n> <code> <errno> <error text>" per callback, then
 * "after <code> <error text>" and "later <send's result> <code> <text>" for
 * a send after it.  With "receive", the probe binds a UDP socket on
 * 127.0.0.1, appends ":<its port>" to the destination and ends with
 * "received <datagrams that came within 2 s>".  send sends at once with
 * the time-out given and prints "send <result> <code> <errno> <milliseconds
 * it took> <error text>".  close posts two traps and closes the session at
 * once, printing the callbacks' lines and then "closed". */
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

static struct timeval of_ms(long ms) {
    struct timeval t;
    t.tv_sec = ms / 1000;
    t.tv_usec = (ms % 1000) * 1000;
    return t;
}

static int calls;

static void on_done(void *context, const NetmgtError *result,
                    const char *text) {
    printf("done %d %d %d %s\n", *(const int *)context, (int)result->code,
           (int)result->sys_errno, text);
    calls++;
}

static NetmgtNotification probe_notification(void) {
    NetmgtNotification n = NETMGT_NOTIFICATION_INIT;
    n.origin = "probe";
    n.agent = 1;
    n.group = "g";
    n.priority = 1;
    return n;
}

/* Datagrams that reach fd within ms. */
static int count_received(int fd, int ms) {
    int count = 0;
    long long end = now_ms() + ms;
    struct pollfd p;
    unsigned char datagram[2048];
    p.fd = fd;
    p.events = POLLIN;
    while (now_ms() < end) {
        p.revents = 0;
        if (poll(&p, 1, (int)(end - now_ms())) == 1 &&
            recv(fd, datagram, sizeof datagram, 0) > 0) {
            count++;
        }
    }
    return count;
}

static int post_and_run(netmgt_session *s, int receiver) {
    static const int numbers[2] = {1, 2};
    NetmgtNotification n = probe_notification();
    long long end = now_ms() + 20000;
    for (int i = 0; i < 2; i++) {
        if (!netmgt_session_post(s, &n, of_ms(20000), on_done,
                                 (void *)&numbers[i])) {
            printf("post refused %d %s\n", (int)netmgt_session_error(s)->code,
                   netmgt_session_strerror(s));
            return 1;
        }
    }
    while (calls < 2 && now_ms() < end) {
        int next = netmgt_session_next_ms(s);
        struct pollfd p;
        p.fd = netmgt_session_fd(s);
        p.events = POLLIN;
        p.revents = 0;
        poll(&p, 1, next < 0 || next > 1000 ? 1000 : next);
        netmgt_session_process(s);
    }
    printf("after %d %s\n", (int)netmgt_session_error(s)->code,
           netmgt_session_strerror(s));
    int sent = netmgt_session_send(s, &n, of_ms(1000));
    printf("later %d %d %s\n", (int)sent, (int)netmgt_session_error(s)->code,
           netmgt_session_strerror(s));
    if (receiver >= 0) {
        printf("received %d\n", count_received(receiver, 2000));
    }
    return 0;
}

int main(int argc, char **argv) {
    static const char *const keywords[] = {"config", NULL};
    static const char *const values[] = {"", NULL};
    char destination[512];
    int receiver = -1;
    int send_mode = argc == 5 && strcmp(argv[1], "send") == 0;
    int close_mode = argc == 4 && strcmp(argv[1], "close") == 0;
    int post_mode =
        (argc == 4 || (argc == 5 && strcmp(argv[4], "receive") == 0)) &&
        strcmp(argv[1], "post") == 0;
    if (!send_mode && !post_mode && !close_mode) {
        fprintf(stderr,
                "Usage: session_start_probe post <destination> <look-up ms> "
                "[receive]\n"
                "       session_start_probe send <destination> <look-up ms> "
                "<send ms>\n"
                "       session_start_probe close <destination> <look-up "
                "ms>\n");
        return 2;
    }
    snprintf(destination, sizeof destination, "%s", argv[2]);
    if (post_mode && argc == 5) {
        unsigned port = 0;
        receiver = bind_receiver(&port);
        if (receiver < 0) {
            perror("session_start_probe: cannot bind a UDP socket");
            return 2;
        }
        snprintf(destination, sizeof destination, "%s:%u", argv[2], port);
    }

    long long began = now_ms();
    netmgt_session *s = netmgt_session_start(destination, keywords, values,
                                             of_ms(strtol(argv[3], NULL, 10)));
    long long took = now_ms() - began;
    if (s == NULL) {
        printf("start returned NULL\n");
        return 1;
    }
    printf("start %lld %d %d %d %s\n", took, (int)netmgt_session_error(s)->code,
           netmgt_session_fd(s) >= 0, (int)netmgt_session_next_ms(s),
           netmgt_session_strerror(s));
    int status = 0;
    if (send_mode) {
        NetmgtNotification n = probe_notification();
        began = now_ms();
        int sent = netmgt_session_send(s, &n, of_ms(strtol(argv[4], NULL, 10)));
        took = now_ms() - began;
        printf("send %d %d %d %lld %s\n", sent,
               (int)netmgt_session_error(s)->code,
               (int)netmgt_session_error(s)->sys_errno, took,
               netmgt_session_strerror(s));
    } else if (close_mode) {
        static const int numbers[2] = {1, 2};
        NetmgtNotification n = probe_notification();
        for (int i = 0; i < 2; i++) {
            netmgt_session_post(s, &n, of_ms(20000), on_done,
                                (void *)&numbers[i]);
        }
    } else {
        status = post_and_run(s, receiver);
    }
    netmgt_session_close(s);
    if (close_mode) {
        printf("closed\n");
    }
    return status;
}
