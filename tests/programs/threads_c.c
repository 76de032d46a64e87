/* Sends notifications through sessions from several threads, each thread
 * with a session of its own, blocking on each send: the C interface as a
 * multi-threaded C program uses it.
 *
 *   threads_c DESTINATION THREADS EACH
 *
 * Notification k (0 <= k < THREADS * EACH) carries the attribute "seq" = k.
 * Prints one line per failed send and exits 1 if any failed. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "netmgt.h"

struct Work {
    const char *destination;
    int first;
    int count;
    int failures;
};

static void *send_all(void *arg) {
    struct Work *w = arg;
    const struct timeval timeout = {30, 0};
    netmgt_session *s = netmgt_session_open(w->destination, timeout);
    if (s == NULL || netmgt_session_error(s)->code != NETMGT_OK) {
        fprintf(stderr, "open: %s\n", netmgt_session_strerror(s));
        w->failures = w->count;
        netmgt_session_close(s);
        return NULL;
    }
    for (int i = 0; i < w->count; i++) {
        int32_t seq = w->first + i;
        AttributeRecord record;
        memset(&record, 0, sizeof record);
        strcpy(record.name, "seq");
        record.type = NETMGT_INTEGER;
        record.length = sizeof seq;
        record.value = &seq;
        const NetmgtNotification n = {.origin = "10.0.0.7",
                                      .agent = 100,
                                      .group = "threads-c",
                                      .priority = 2,
                                      .attributes = &record,
                                      .attribute_count = 1};
        if (!netmgt_session_send(s, &n, timeout)) {
            fprintf(stderr, "seq %d: %d %s\n", seq,
                    (int)netmgt_session_error(s)->code,
                    netmgt_session_strerror(s));
            w->failures++;
        }
    }
    netmgt_session_close(s);
    return NULL;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "Usage: %s DESTINATION THREADS EACH\n", argv[0]);
        return 2;
    }
    const int threads = atoi(argv[2]);
    const int each = atoi(argv[3]);
    pthread_t ids[64];
    struct Work work[64];
    if (threads < 1 || threads > 64) {
        return 2;
    }
    for (int t = 0; t < threads; t++) {
        work[t] = (struct Work){argv[1], t * each, each, 0};
        if (pthread_create(&ids[t], NULL, send_all, &work[t]) != 0) {
            return 2;
        }
    }
    int failures = 0;
    for (int t = 0; t < threads; t++) {
        pthread_join(ids[t], NULL);
        failures += work[t].failures;
    }
    return failures == 0 ? 0 : 1;
}
