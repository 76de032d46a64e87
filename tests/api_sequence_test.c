/* The library's C interface used from C: calls out of order, the error
 * record, and the copy an append takes of the caller's bytes.  One process
 * holds one trap, so this is one sequence. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "netmgt.h"

static int failures = 0;

#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            fprintf(stderr, "%s:%d: failed: %s (error %d: %s)\n",     \
                    __FILE__, __LINE__, #cond, (int)netmgt_error.code, \
                    netmgt_sperror());                                \
            failures++;                                               \
        }                                                             \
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

int main(void) {
    struct timeval timeout = {30, 0};
    int32_t status;

    CHECK(netmgt_error.code == 0 && strcmp(netmgt_sperror(), "no error") == 0);

    CHECK(!netmgt_build_report(record("a", NETMGT_INTEGER, 4, &status), &status));
    CHECK(error_is(NETMGT_ERR_NOT_STARTED, 0, "no trap was started"));
    CHECK(!netmgt_send_report(timeout, 0, 64));
    CHECK(error_is(NETMGT_ERR_NOT_STARTED, 0, "no trap was started"));

    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in addr;
    socklen_t len = sizeof addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    CHECK(bind(fd, (struct sockaddr *)&addr, len) == 0);
    CHECK(getsockname(fd, (struct sockaddr *)&addr, &len) == 0);
    char destination[64];
    snprintf(destination, sizeof destination, "127.0.0.1:%u", ntohs(addr.sin_port));

    /* A failed start leaves the way open for one that succeeds. */
    CHECK(!netmgt_start_trap("o", 1, 0, "g", "", 100101, 10, 1, timeout));
    CHECK(netmgt_error.code == NETMGT_ERR_DESTINATION);
    CHECK(!netmgt_start_trap(NULL, 1, 0, "g", destination, 100101, 10, 1, timeout));
    CHECK(netmgt_error.code == NETMGT_ERR_ARGUMENT);
    CHECK(netmgt_start_trap("o", 1, 0, "g", destination, 100101, 10, 1, timeout));
    CHECK(error_is(NETMGT_OK, 0, "no error"));
    CHECK(!netmgt_start_trap("o", 1, 0, "g", destination, 100101, 10, 1, timeout));
    CHECK(error_is(NETMGT_ERR_STARTED, 0,
                   "a trap was already started in this process"));

    /* The library copies the bytes: changing them afterwards changes nothing. */
    char text[] = "original";
    CHECK(netmgt_build_report(record("first", NETMGT_STRING, sizeof text, text), NULL));
    CHECK(error_is(NETMGT_OK, 0, "no error"));
    memcpy(text, "replaced", sizeof text);

    CHECK(!netmgt_build_report(record("bad", 99, 4, &status), &status));
    CHECK(error_is(NETMGT_ERR_TYPE, 2, "attribute 2 (\"bad\"): unknown type code 99"));
    AttributeRecord unterminated = record("", NETMGT_INTEGER, 4, &status);
    memset(unterminated.name, 'n', sizeof unterminated.name);
    CHECK(!netmgt_build_report(unterminated, &status));
    CHECK(netmgt_error.code == NETMGT_ERR_NAME && netmgt_error.attribute == 2);

    /* A failed append does not count: the next one is still the second. */
    int32_t value = 7;
    CHECK(netmgt_build_report(record("second", NETMGT_INTEGER, 4, &value), &status));
    CHECK(error_is(NETMGT_OK, 0, "no error"));

    CHECK(netmgt_send_report(timeout, 0, 64));
    CHECK(error_is(NETMGT_OK, 0, "no error"));
    struct pollfd p = {fd, POLLIN, 0};
    unsigned char datagram[2048];
    ssize_t n = poll(&p, 1, 5000) == 1 ? recv(fd, datagram, sizeof datagram, 0) : -1;
    CHECK(n > 0);
    if (n > 0) {
        CHECK(contains(datagram, (size_t)n, "original"));
        CHECK(!contains(datagram, (size_t)n, "replaced"));
        CHECK(contains(datagram, (size_t)n, "second"));
        CHECK(!contains(datagram, (size_t)n, "bad"));
    }

    CHECK(!netmgt_build_report(record("late", NETMGT_INTEGER, 4, &value), &status));
    CHECK(error_is(NETMGT_ERR_NOT_STARTED, 0, "the trap was already sent"));
    CHECK(!netmgt_send_report(timeout, 0, 64));
    CHECK(error_is(NETMGT_ERR_NOT_STARTED, 0, "the trap was already sent"));
    close(fd);

    printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
    return failures == 0 ? 0 : 1;
}
