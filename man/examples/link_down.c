/* Sends linkDown (IF-MIB) for interface 2 with its ifIndex, ifAdminStatus
 * and ifOperStatus, and its 64-bit input octet count, to the destination
 * "noc" of the configuration file. */
#include <netmgt.h>
#include <stdio.h>
#include <string.h>

/* Only the pointer to the value is stored, so the variable behind it must outlive every use of the
   record. The OID is copied, and must fit the name field with its terminator. */
static void set_binding(AttributeRecord *r, const char *oid, int32_t type,
                        const void *value, int32_t length) {
    memset(r, 0, sizeof *r);
    strcpy(r->name, oid);
    r->type = type;
    r->length = length;
    r->value = value;
}

int main(void) {
    struct timeval timeout = {30, 0};
    const int32_t index = 2, down = 2;
    /* The largest 64-bit count, 2^64 - 1. */
    const uint64_t in_octets = 18446744073709551615u;
    AttributeRecord b[4];
    NetmgtNotification n = NETMGT_NOTIFICATION_INIT;
    netmgt_session *s;
    int status = 0;

    /* The last arc of each name is the instance, here interface 2, and has to agree with index. */
    set_binding(&b[0], "1.3.6.1.2.1.2.2.1.1.2", NETMGT_INTEGER, &index, 4);
    set_binding(&b[1], "1.3.6.1.2.1.2.2.1.7.2", NETMGT_INTEGER, &down, 4);
    set_binding(&b[2], "1.3.6.1.2.1.2.2.1.8.2", NETMGT_INTEGER, &down, 4);
    set_binding(&b[3], "1.3.6.1.2.1.31.1.1.1.6.2", NETMGT_COUNTER64, &in_octets,
                8);
    n.notification_oid = "1.3.6.1.6.3.1.1.5.3"; /* linkDown */
    n.bindings = b;
    n.binding_count = 4;

    s = netmgt_session_open("noc", timeout);
    /* The order matters: the session is tested for NULL before its error is read, and the send is
       tried only on a session that opened. */
    if (s == NULL || netmgt_session_error(s)->code != NETMGT_OK ||
        !netmgt_session_send(s, &n, timeout)) {
        fprintf(stderr, "linkDown: %s\n", netmgt_session_strerror(s));
        status = 1;
    }
    netmgt_session_close(s);
    return status;
}
