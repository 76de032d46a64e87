/* The notification every benchmark sends: the trap of bench/run's command
 * lines, "sendtrap DEST host7 100 grp low count -I 3 note -S 'disk almost
 * full' ratio -F 0.93", as a session takes it. */
#ifndef BENCH_NOTIFICATION_H
#define BENCH_NOTIFICATION_H

#include <stdio.h>
#include <string.h>

#include "netmgt.h"

struct BenchNotification {
    int32_t count;
    float ratio;
    AttributeRecord attributes[3];
    NetmgtNotification n;
};

static inline void bench_notification(struct BenchNotification *b) {
    static const char note[] = "disk almost full";
    memset(b, 0, sizeof *b);
    b->count = 3;
    b->ratio = 0.93f;
    strcpy(b->attributes[0].name, "count");
    b->attributes[0].type = NETMGT_INTEGER;
    b->attributes[0].length = sizeof b->count;
    b->attributes[0].value = &b->count;
    strcpy(b->attributes[1].name, "note");
    b->attributes[1].type = NETMGT_STRING;
    b->attributes[1].length = sizeof note; /* with its NUL */
    b->attributes[1].value = note;
    strcpy(b->attributes[2].name, "ratio");
    b->attributes[2].type = NETMGT_FLOAT;
    b->attributes[2].length = sizeof b->ratio;
    b->attributes[2].value = &b->ratio;
    b->n.origin = "host7";
    b->n.agent = 100;
    b->n.group = "grp";
    b->n.priority = 1;
    b->n.attributes = b->attributes;
    b->n.attribute_count = 3;
}

/* Opens a session for destination, or prints why not and returns NULL. */
static inline netmgt_session *bench_session_open(const char *who,
                                                 const char *destination) {
    const struct timeval timeout = {10, 0};
    netmgt_session *s = netmgt_session_open(destination, timeout);
    if (s == NULL || netmgt_session_error(s)->code != NETMGT_OK) {
        fprintf(stderr, "%s: cannot open a session for %s: %s\n", who,
                destination, netmgt_session_strerror(s));
        netmgt_session_close(s);
        return NULL;
    }
    return s;
}

#endif
