/* A program of a library user: sends one trap with one integer attribute.
 *
 *   send_trap DESTINATION ORIGIN
 *
 * Built against an installed libnetmgt, once with pkg-config and once with
 * find_package. */
#include <netmgt.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: send_trap DESTINATION ORIGIN\n");
        return 2;
    }
    const struct timeval timeout = {5, 0};
    if (!netmgt_start_trap(argv[2], 7, 0, "install", argv[1], 0, 0, 1,
                           timeout)) {
        fprintf(stderr, "send_trap: start: %s\n", netmgt_sperror());
        return 1;
    }
    const int32_t value = 42;
    AttributeRecord record;
    memset(&record, 0, sizeof record);
    strcpy(record.name, "answer");
    record.type = NETMGT_INTEGER;
    record.length = sizeof value;
    record.value = &value;
    if (!netmgt_build_report(record, NULL) ||
        !netmgt_send_report(timeout, 0, 0)) {
        fprintf(stderr, "send_trap: %d %s\n", netmgt_error.code,
                netmgt_sperror());
        return 1;
    }
    return 0;
}
