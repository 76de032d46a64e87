/* Sends traps to 127.0.0.1:PORT with notification and stats structs of
 * this header's layout: size set by the initialiser, or 0 after memset.
 * Built a second time (STRUCT_SIZES_GROWN) against a copy of netmgt.h
 * whose structs grew a field each, as a program built for a later minor
 * version is.  Prints each check that fails and exits 1 then.
 * Usage: struct_sizes PORT */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "netmgt.h"

static int failures = 0;

static void expect(int ok, const char *what, const netmgt_session *s) {
    if (!ok) {
        printf("FAIL %s (%s)\n", what, netmgt_session_strerror(s));
        failures++;
    }
}

static void fill(NetmgtNotification *n, const AttributeRecord *a) {
    n->origin = "10.0.0.7";
    n->agent = 100;
    n->group = "sizes";
    n->priority = 2;
    n->attributes = a;
    n->attribute_count = 1;
}

int main(int argc, char **argv) {
    char destination[64];
    struct timeval timeout = {5, 0};
    netmgt_session *s;
    AttributeRecord a;
    int32_t one = 1;
    NetmgtNotification n;
    NetmgtStats stats;
    if (argc != 2) {
        fprintf(stderr, "usage: struct_sizes PORT\n");
        return 2;
    }
    snprintf(destination, sizeof destination, "127.0.0.1:%s", argv[1]);
    s = netmgt_session_open(destination, timeout);
    if (s == NULL || netmgt_session_error(s)->code != NETMGT_OK) {
        printf("FAIL open (%s)\n", netmgt_session_strerror(s));
        return 1;
    }
    memset(&a, 0, sizeof a);
    strcpy(a.name, "seq");
    a.type = NETMGT_INTEGER;
    a.length = 4;
    a.value = &one;
#ifdef STRUCT_SIZES_GROWN
    memset(&n, 0, sizeof n);
    n.size = sizeof n;
    fill(&n, &a);
    expect(netmgt_session_send(s, &n, timeout) != 0,
           "a later layout whose new field is zero is sent", s);
    n.later_field = "set";
    expect(netmgt_session_send(s, &n, timeout) == 0 &&
               netmgt_session_error(s)->code == NETMGT_ERR_ARGUMENT &&
               strstr(netmgt_session_strerror(s), "is not zero") != NULL,
           "a later layout whose new field is set is refused", s);
    memset(&stats, 0x5a, sizeof stats);
    stats.size = sizeof stats;
    expect(netmgt_session_stats(s, &stats) != 0 && stats.sent == 1 &&
               stats.failed == 0 && stats.later_count == 0,
           "a later stats layout: ours filled, the new field zero", s);
#else
    n = (NetmgtNotification)NETMGT_NOTIFICATION_INIT;
    fill(&n, &a);
    expect(netmgt_session_send(s, &n, timeout) != 0,
           "NETMGT_NOTIFICATION_INIT is sent", s);
    memset(&n, 0, sizeof n);
    fill(&n, &a);
    expect(netmgt_session_send(s, &n, timeout) != 0,
           "a notification cleared by memset (size 0) is sent", s);
    n.size = sizeof(size_t);
    expect(netmgt_session_send(s, &n, timeout) == 0 &&
               strstr(netmgt_session_strerror(s), "notification size") != NULL,
           "a size that is no layout's is refused naming it", s);
    memset(&stats, 0, sizeof stats);
    expect(netmgt_session_stats(s, &stats) != 0 && stats.sent == 2,
           "stats cleared by memset (size 0) are filled", s);
#endif
    netmgt_session_close(s);
    return failures == 0 ? 0 : 1;
}
