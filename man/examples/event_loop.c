/* Posts one notification to a destination (by default "noc", a name from
 * netmgt.conf) and runs the session from a poll(2) loop until its callback
 * has been called. */
#include <netmgt.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static int pending, failures;

static void done(void *context, const NetmgtError *result, const char *text) {
    const char *what = context;

    if (result->code != NETMGT_OK) {
        fprintf(stderr, "%s: error %d: %s\n", what, (int)result->code, text);
        failures++;
    }
    pending--;
}

int main(int argc, char *argv[]) {
    const char *destination = argc > 1 ? argv[1] : "noc";
    struct timeval timeout = {30, 0};
    netmgt_session *s;
    AttributeRecord record;
    NetmgtNotification n = NETMGT_NOTIFICATION_INIT;
    uint32_t depth = 17;

    s = netmgt_session_open(destination, timeout);
    if (s == NULL || netmgt_session_error(s)->code != NETMGT_OK) {
        fprintf(stderr, "open: %s\n", netmgt_session_strerror(s));
        netmgt_session_close(s);
        return 1;
    }

    memset(&record, 0, sizeof record);
    strcpy(record.name, "queueDepth");
    record.type = NETMGT_GAUGE;
    record.length = sizeof depth;
    record.value = &depth;
    n.origin = "host7";
    n.agent = 100;
    n.group = "queues";
    n.priority = 2;
    n.attributes = &record;
    n.attribute_count = 1;

    if (netmgt_session_post(s, &n, timeout, done, "queueDepth"))
        pending++;
    else {
        fprintf(stderr, "post: %s\n", netmgt_session_strerror(s));
        failures++;
    }
    while (pending > 0) {
        struct pollfd p = {netmgt_session_fd(s), POLLIN, 0};

        /* next_ms is 0 or more while anything is pending. */
        if (poll(&p, 1, netmgt_session_next_ms(s)) < 0) break;
        netmgt_session_process(s);
    }
    netmgt_session_close(s);
    return failures > 0 || pending > 0;
}
