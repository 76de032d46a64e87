/* The library's C interface used from C: calls out of order, the error
 * record, the copy an append takes of the caller's bytes, time-outs at the
 * ends of their range, and a session used in a child after fork.  The
 * process holds one trap at a time, so this is one sequence, and each
 * time-out is tried in a child process of its own. */
#include <arpa/inet.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "netmgt.h"

static int failures = 0;

#define CHECK(cond)                                                         \
    do {                                                                    \
        if (!(cond)) {                                                      \
            fprintf(stderr, "%s:%d: failed: %s (error %d: %s)\n", __FILE__, \
                    __LINE__, #cond, (int)netmgt_error.code,                \
                    netmgt_sperror());                                      \
            failures++;                                                     \
        }                                                                   \
    } while (0)

static int error_is(int32_t code, int32_t attribute, const char *text) {
    return netmgt_error.code == code && netmgt_error.attribute == attribute &&
           strcmp(netmgt_sperror(), text) == 0;
}

static AttributeRecord record(const char *name, int32_t type, int32_t length,
                              const void *value) {
    AttributeRecord r;
    memset(&r, 0, sizeof r);
    snprintf(r.name, sizeof r.name, "%s", name);
    r.type = type;
    r.length = length;
    r.value = value;
    return r;
}

static int contains(const unsigned char *hay, size_t n, const char *needle) {
    size_t k = strlen(needle);
    for (size_t i = 0; i + k <= n; i++) {
        if (memcmp(hay + i, needle, k) == 0) {
            return 1;
        }
    }
    return 0;
}

static long long now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* A UDP socket on 127.0.0.1 and an ephemeral port, as "127.0.0.1:port". */
static int bind_receiver(char *destination, size_t cap) {
    struct sockaddr_in addr;
    socklen_t len = sizeof addr;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    CHECK(fd >= 0);
    CHECK(bind(fd, (struct sockaddr *)&addr, len) == 0);
    CHECK(getsockname(fd, (struct sockaddr *)&addr, &len) == 0);
    snprintf(destination, cap, "127.0.0.1:%u", ntohs(addr.sin_port));
    return fd;
}

/* Where the PDU's tag stands in an SNMPv2c message; 0 if it is none. */
static size_t pdu_tag_offset(const unsigned char *d, size_t n) {
    size_t at = 2;
    if (n < 2 || d[0] != 0x30) {
        return 0;
    }
    if (d[1] & 0x80) {
        at += d[1] & 0x7f;
    }
    if (at + 5 > n || d[at] != 0x02 || d[at + 1] != 0x01 || d[at + 3] != 0x04 ||
        d[at + 4] >= 0x80) {
        return 0;
    }
    at += 5 + d[at + 4];
    return at < n ? at : 0;
}

/* Waits at most 10 s for the child; kills it after that. */
static int wait_child(pid_t pid, int *status) {
    long long deadline = now_ms() + 10000;
    struct timespec tick = {0, 10000000};
    while (waitpid(pid, status, WNOHANG) == 0) {
        if (now_ms() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, status, 0);
            return 0;
        }
        nanosleep(&tick, NULL);
    }
    return 1;
}

/* In a child: starts and sends a trap with one time-out for both calls,
 * and writes the library's text to the pipe.  Exits with 0 when sent, the
 * error code of a failed send, or 100 + that of a failed start. */
static void send_in_child(const char *destination, const char *origin,
                          struct timeval timeout, int text_fd) {
    int code = 0;
    if (!netmgt_start_trap(origin, 1, 0, "g", destination, 0, 0, 1, timeout)) {
        code = 100 + netmgt_error.code;
    } else if (!netmgt_send_report(timeout, 0, 0)) {
        code = netmgt_error.code;
    }
    if (write(text_fd, netmgt_sperror(), strlen(netmgt_sperror())) < 0) {
        code = 99;
    }
    exit(code);
}

/* Time-outs at the ends of their range, for the start and the send, with
 * traps and with informs.  A time-out too long to count is the longest
 * there is: the inform waits for its acknowledgement, which comes 200 ms
 * late.  Zero and negative ones are no wait: one copy, and the inform gives
 * up at once (it is never answered). */
static void check_timeouts(void) {
    struct {
        struct timeval timeout;
        int waits;
    } cases[] = {
        {{LONG_MAX, 0}, 1}, {{LONG_MAX, 999999}, 1},
        {{LONG_MIN, 0}, 0}, {{-1, 0}, 0},
        {{0, -1}, 0},       {{0, LONG_MAX}, 1},
        {{30, 0}, 1},
    };
    char config[] = "/tmp/api-sequence-test-XXXXXX";
    int config_fd = mkstemp(config);
    const char inform[] = "destination *\nnotify inform\n";
    CHECK(config_fd >= 0);
    CHECK(write(config_fd, inform, sizeof inform - 1) ==
          (ssize_t)(sizeof inform - 1));
    close(config_fd);
    char destination[64];
    int fd = bind_receiver(destination, sizeof destination);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        for (int informs = 0; informs <= 1; informs++) {
            struct timeval t = cases[i].timeout;
            char origin[32];
            snprintf(origin, sizeof origin, "case-%zu-%s", i,
                     informs ? "inform" : "trap");
            int text[2];
            CHECK(pipe(text) == 0);
            fflush(NULL);
            pid_t pid = fork();
            if (pid < 0) {
                fprintf(stderr, "%s: fork failed\n", origin);
                failures++;
                close(text[0]);
                close(text[1]);
                continue;
            }
            if (pid == 0) {
                close(text[0]);
                setenv("NETMGT_CONFIG", informs ? config : "", 1);
                send_in_child(destination, origin, t, text[1]);
            }
            close(text[1]);

            struct pollfd p = {fd, POLLIN, 0};
            unsigned char d[2048];
            struct sockaddr_storage from;
            socklen_t from_len = sizeof from;
            ssize_t n = poll(&p, 1, 5000) == 1
                            ? recvfrom(fd, d, sizeof d, 0,
                                       (struct sockaddr *)&from, &from_len)
                            : -1;
            long long arrived = now_ms();
            size_t tag = n > 0 ? pdu_tag_offset(d, (size_t)n) : 0;
            if (n <= 0 || tag == 0 || !contains(d, (size_t)n, origin) ||
                d[tag] != (informs ? 0xA6 : 0xA7)) {
                fprintf(stderr, "%s: no such datagram arrived\n", origin);
                failures++;
            } else if (informs && cases[i].waits) {
                struct timespec late = {0, 200000000};
                nanosleep(&late, NULL);
                d[tag] = 0xA2;
                CHECK(sendto(fd, d, (size_t)n, 0, (struct sockaddr *)&from,
                             from_len) == n);
            }

            int status = 0;
            int ended = wait_child(pid, &status);
            long long took = now_ms() - arrived;
            char said[2048] = "";
            ssize_t k = read(text[0], said, sizeof said - 1);
            said[k > 0 ? k : 0] = '\0';
            close(text[0]);
            int want =
                informs && !cases[i].waits ? NETMGT_ERR_UNACKNOWLEDGED : 0;
            if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != want) {
                fprintf(
                    stderr, "%s: ended with %s %d, not exit %d: %s\n", origin,
                    WIFEXITED(status) ? "exit" : "signal",
                    WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status),
                    want, said);
                failures++;
            } else if (want != 0) {
                char gave_up[128];
                snprintf(gave_up, sizeof gave_up,
                         "no acknowledgement from %s after 1 attempt in ",
                         destination);
                CHECK(strncmp(said, gave_up, strlen(gave_up)) == 0);
                CHECK(took < 900);
            }
        }
    }
    close(fd);
    unlink(config);
}

/* Counts a callback's calls and how many said delivered. */
struct Calls {
    int count;
    int delivered;
};

static void count_call(void *context, const NetmgtError *result,
                       const char *text) {
    struct Calls *calls = context;
    (void)text;
    calls->count++;
    if (result->code == NETMGT_OK) {
        calls->delivered++;
    }
}

/* Reads datagrams from fd until want came or wait_ms passed, answering
 * each inform (its tag made a Response's) when answer is set; how many. */
static int take_datagrams(int fd, int want, int wait_ms, int answer) {
    long long end = now_ms() + wait_ms;
    int count = 0;
    while (count < want && now_ms() < end) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, (int)(end - now_ms())) != 1) {
            continue;
        }
        unsigned char d[2048];
        struct sockaddr_storage from;
        socklen_t from_len = sizeof from;
        ssize_t n =
            recvfrom(fd, d, sizeof d, 0, (struct sockaddr *)&from, &from_len);
        if (n <= 0) {
            continue;
        }
        count++;
        size_t tag = pdu_tag_offset(d, (size_t)n);
        if (answer && tag != 0 && d[tag] == 0xA6) {
            d[tag] = 0xA2;
            CHECK(sendto(fd, d, (size_t)n, 0, (struct sockaddr *)&from,
                         from_len) == n);
        }
    }
    return count;
}

/* In the child of check_fork: every call on the parent's session is
 * refused with NETMGT_ERR_OTHER_PROCESS, and its close calls no callback;
 * a session of the child's own sends.  Writes the refusal's text to
 * text_fd and exits with a bit set for each check that failed. */
static void use_in_child(netmgt_session *s, const NetmgtNotification *n,
                         const struct Calls *parent, const char *own,
                         int text_fd) {
    struct timeval t = {5, 0};
    struct Calls child = {0, 0};
    int failed = 0;
    if (netmgt_session_process(s) != 0 ||
        netmgt_session_error(s)->code != NETMGT_ERR_OTHER_PROCESS) {
        failed |= 1;
    }
    if (netmgt_session_post(s, n, t, count_call, &child) ||
        netmgt_session_error(s)->code != NETMGT_ERR_OTHER_PROCESS) {
        failed |= 2;
    }
    if (netmgt_session_send(s, n, t) ||
        netmgt_session_error(s)->code != NETMGT_ERR_OTHER_PROCESS) {
        failed |= 4;
    }
    if (netmgt_session_fd(s) != -1 || netmgt_session_next_ms(s) != -1) {
        failed |= 8;
    }
    const char *said = netmgt_session_strerror(s);
    if (write(text_fd, said, strlen(said)) < 0) {
        failed |= 16;
    }
    netmgt_session_close(s);
    if (parent->count != 0 || child.count != 0) {
        failed |= 32;
    }
    setenv("NETMGT_CONFIG", "", 1);
    netmgt_session *mine = netmgt_session_open(own, t);
    if (mine == NULL || !netmgt_session_send(mine, n, t)) {
        failed |= 64;
    }
    netmgt_session_close(mine);
    _exit(failed);
}

/* A session used after fork: the parent posts 20 informs and its receiver
 * answers them all before the fork, so that the answers wait on the
 * session's socket.  The child is refused every call and sends nothing,
 * not even from its close; the parent then takes every answer itself. */
static void check_fork(void) {
    char config[] = "/tmp/api-sequence-fork-XXXXXX";
    int config_fd = mkstemp(config);
    const char inform[] =
        "destination *\nnotify inform\ntimeout 30\nretries 0\n";
    CHECK(config_fd >= 0);
    CHECK(write(config_fd, inform, sizeof inform - 1) ==
          (ssize_t)(sizeof inform - 1));
    close(config_fd);
    setenv("NETMGT_CONFIG", config, 1);
    char destination[64];
    char own[64];
    int fd = bind_receiver(destination, sizeof destination);
    int own_fd = bind_receiver(own, sizeof own);
    struct timeval t = {5, 0};
    netmgt_session *s = netmgt_session_open(destination, t);
    CHECK(s != NULL && netmgt_session_error(s)->code == NETMGT_OK);
    NetmgtNotification n = NETMGT_NOTIFICATION_INIT;
    n.origin = "forked";
    n.agent = 1;
    n.group = "g";
    n.priority = 1;
    struct Calls parent = {0, 0};
    for (int i = 0; i < 20; i++) {
        CHECK(netmgt_session_post(s, &n, t, count_call, &parent));
    }
    CHECK(take_datagrams(fd, 20, 5000, 1) == 20);

    int text[2];
    CHECK(pipe(text) == 0);
    fflush(NULL);
    pid_t pid = fork();
    if (pid == 0) {
        close(text[0]);
        use_in_child(s, &n, &parent, own, text[1]);
    }
    close(text[1]);
    int status = 0;
    CHECK(pid > 0 && wait_child(pid, &status));
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "fork: the child's failed checks: %#x\n",
                WIFEXITED(status) ? WEXITSTATUS(status) : 0);
    }
    char said[2048] = "";
    ssize_t k = read(text[0], said, sizeof said - 1);
    said[k > 0 ? k : 0] = '\0';
    close(text[0]);
    char want[256];
    snprintf(want, sizeof want,
             "the session was opened by process %d and cannot be used in "
             "process %d (after fork): open a new session there",
             (int)getpid(), (int)pid);
    CHECK(strcmp(said, want) == 0);
    if (strcmp(said, want) != 0) {
        fprintf(stderr, "fork: the child was told \"%s\"\n", said);
    }
    CHECK(take_datagrams(own_fd, 1, 5000, 0) == 1);
    CHECK(take_datagrams(fd, 1, 300, 0) == 0);

    long long end = now_ms() + 5000;
    while (parent.count < 20 && now_ms() < end) {
        int32_t next = netmgt_session_next_ms(s);
        struct pollfd p = {netmgt_session_fd(s), POLLIN, 0};
        poll(&p, 1, next < 0 || next > 100 ? 100 : next);
        netmgt_session_process(s);
    }
    CHECK(parent.count == 20 && parent.delivered == 20);
    CHECK(take_datagrams(fd, 1, 300, 0) == 0);
    netmgt_session_close(s);
    unsetenv("NETMGT_CONFIG");
    close(fd);
    close(own_fd);
    unlink(config);
}

int main(void) {
    struct timeval timeout = {30, 0};
    int32_t status;

    CHECK(netmgt_error.code == 0 && strcmp(netmgt_sperror(), "no error") == 0);

    CHECK(
        !netmgt_build_report(record("a", NETMGT_INTEGER, 4, &status), &status));
    CHECK(error_is(NETMGT_ERR_NOT_STARTED, 0, "no trap was started"));
    CHECK(!netmgt_send_report(timeout, 0, 64));
    CHECK(error_is(NETMGT_ERR_NOT_STARTED, 0, "no trap was started"));

    check_timeouts();
    check_fork();

    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in addr;
    socklen_t len = sizeof addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    CHECK(bind(fd, (struct sockaddr *)&addr, len) == 0);
    CHECK(getsockname(fd, (struct sockaddr *)&addr, &len) == 0);
    char destination[64];
    snprintf(destination, sizeof destination, "127.0.0.1:%u",
             ntohs(addr.sin_port));

    /* A failed start leaves the way open for one that succeeds. */
    CHECK(!netmgt_start_trap("o", 1, 0, "g", "", 100101, 10, 1, timeout));
    CHECK(netmgt_error.code == NETMGT_ERR_DESTINATION);
    CHECK(!netmgt_start_trap(NULL, 1, 0, "g", destination, 100101, 10, 1,
                             timeout));
    CHECK(netmgt_error.code == NETMGT_ERR_ARGUMENT);
    CHECK(
        netmgt_start_trap("o", 1, 0, "g", destination, 100101, 10, 1, timeout));
    CHECK(error_is(NETMGT_OK, 0, "no error"));
    CHECK(!netmgt_start_trap("o", 1, 0, "g", destination, 100101, 10, 1,
                             timeout));
    CHECK(error_is(NETMGT_ERR_STARTED, 0,
                   "a trap was already started and not yet sent"));

    /* The library copies the bytes: changing them afterwards changes nothing.
     */
    char text[] = "original";
    CHECK(netmgt_build_report(record("first", NETMGT_STRING, sizeof text, text),
                              NULL));
    CHECK(error_is(NETMGT_OK, 0, "no error"));
    memcpy(text, "replaced", sizeof text);

    CHECK(!netmgt_build_report(record("bad", 99, 4, &status), &status));
    CHECK(error_is(NETMGT_ERR_TYPE, 2,
                   "attribute 2 (\"bad\"): unknown type code 99"));
    AttributeRecord unterminated = record("", NETMGT_INTEGER, 4, &status);
    memset(unterminated.name, 'n', sizeof unterminated.name);
    CHECK(!netmgt_build_report(unterminated, &status));
    CHECK(netmgt_error.code == NETMGT_ERR_NAME && netmgt_error.attribute == 2);

    /* A length past any datagram is refused before the value is read: the
     * four bytes behind these records do not hold what they claim. */
    int32_t four = 4;
    CHECK(!netmgt_build_report(record("huge", NETMGT_STRING, INT_MAX, &four),
                               &status));
    CHECK(error_is(NETMGT_ERR_LENGTH, 2,
                   "attribute 2 (\"huge\"): length is larger than a datagram"));
    CHECK(!netmgt_build_report(
        record("arcs", NETMGT_OBJECT_ID, 0x7ffffffc, &four), &status));
    CHECK(error_is(NETMGT_ERR_LENGTH, 2,
                   "attribute 2 (\"arcs\"): length is larger than a datagram"));
    CHECK(!netmgt_build_report(
        record("bytes", NETMGT_OCTET_STRING, 65508, &four), &status));
    CHECK(netmgt_error.code == NETMGT_ERR_LENGTH);

    /* A failed append does not count: the next one is still the second. */
    int32_t value = 7;
    CHECK(netmgt_build_report(record("second", NETMGT_INTEGER, 4, &value),
                              &status));
    CHECK(error_is(NETMGT_OK, 0, "no error"));

    CHECK(netmgt_send_report(timeout, 0, 64));
    CHECK(error_is(NETMGT_OK, 0, "no error"));
    struct pollfd p = {fd, POLLIN, 0};
    unsigned char datagram[2048];
    ssize_t n =
        poll(&p, 1, 5000) == 1 ? recv(fd, datagram, sizeof datagram, 0) : -1;
    CHECK(n > 0);
    if (n > 0) {
        CHECK(contains(datagram, (size_t)n, "original"));
        CHECK(!contains(datagram, (size_t)n, "replaced"));
        CHECK(contains(datagram, (size_t)n, "second"));
        CHECK(!contains(datagram, (size_t)n, "bad"));
    }

    CHECK(!netmgt_build_report(record("late", NETMGT_INTEGER, 4, &value),
                               &status));
    CHECK(error_is(NETMGT_ERR_NOT_STARTED, 0, "the trap was already sent"));
    CHECK(!netmgt_send_report(timeout, 0, 64));
    CHECK(error_is(NETMGT_ERR_NOT_STARTED, 0, "the trap was already sent"));

    /* Once a trap is sent, the next one may start: two traps, one process. */
    CHECK(netmgt_start_trap("o2", 2, 0, "g", destination, 100101, 10, 1,
                            timeout));
    CHECK(netmgt_build_report(record("third", NETMGT_INTEGER, 4, &value),
                              &status));
    CHECK(netmgt_send_report(timeout, 0, 64));
    n = poll(&p, 1, 5000) == 1 ? recv(fd, datagram, sizeof datagram, 0) : -1;
    CHECK(n > 0 && contains(datagram, (size_t)n, "third"));
    close(fd);

    printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
    return failures == 0 ? 0 : 1;
}
