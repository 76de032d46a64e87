/*
 * libnetmgt: send one network-management trap, delivered as an SNMP
 * notification over UDP: an SNMPv2c trap by default; acknowledged informs,
 * several receivers, SNMPv1 or SNMPv3 where the configuration file
 * (netmgt.conf(5): $NETMGT_CONFIG, ~/.config/netmgt/netmgt.conf or
 * /etc/netmgt/netmgt.conf) says so for a destination.
 *
 * One trap per process, on one thread: netmgt_start_trap, then one
 * netmgt_build_report per attribute, then netmgt_send_report.  The library
 * holds the trap being built; no handle passes between the calls.
 *
 * netmgt_start_trap, netmgt_build_report and netmgt_send_report return
 * non-zero on success and zero on failure.  Every failure fills netmgt_error
 * and the text returned by netmgt_sperror; every success clears both.
 */
#ifndef NETMGT_H
#define NETMGT_H

#include <stdint.h>
#include <sys/time.h>

#if defined(__GNUC__)
#define NETMGT_API __attribute__((visibility("default")))
#else
#define NETMGT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Attribute type codes: the values of AttributeRecord.type. */
enum {
    NETMGT_INTEGER = 5,       /* 32-bit signed integer, native byte order */
    NETMGT_FLOAT = 7,         /* IEEE 754 single, native byte order */
    NETMGT_STRING = 9,        /* characters; length counts a final NUL */
    NETMGT_UNIX_TIME = 13,    /* 32-bit unsigned seconds, native byte order */
    NETMGT_ENUMERATION = 14,  /* 32-bit signed integer, native byte order */
    NETMGT_OCTET_STRING = 16, /* any bytes */
    NETMGT_OBJECT_ID = 17,    /* 32-bit unsigned arcs, native byte order */
    NETMGT_IP_ADDRESS = 19,   /* 4 bytes, network byte order */
    NETMGT_COUNTER = 20,      /* 32-bit unsigned, native byte order */
    NETMGT_GAUGE = 21,        /* 32-bit unsigned, native byte order */
    NETMGT_TIMETICKS = 22     /* 32-bit unsigned hundredths, native order */
};

/* Error codes: the values of netmgt_error.code. */
enum {
    NETMGT_OK = 0,
    NETMGT_ERR_DESTINATION = 1, /* empty or malformed destination, bad port */
    NETMGT_ERR_RESOLVE = 2,     /* destination host does not resolve */
    NETMGT_ERR_ARGUMENT = 3,    /* negative agent, missing text */
    NETMGT_ERR_STARTED = 4,     /* a trap was already started */
    NETMGT_ERR_NOT_STARTED = 5, /* no trap started, or it was already sent */
    NETMGT_ERR_TYPE = 6,        /* unknown attribute type code */
    NETMGT_ERR_LENGTH = 7,      /* length does not fit the type */
    NETMGT_ERR_OBJECT_ID = 8,   /* object identifier SNMP cannot carry */
    NETMGT_ERR_NAME = 9,        /* unusable attribute name */
    NETMGT_ERR_TOO_BIG = 10,    /* the trap would not fit one datagram */
    NETMGT_ERR_SOCKET = 11,     /* a socket call failed */
    NETMGT_ERR_TIMEOUT = 12,    /* a datagram could not leave in time */
    NETMGT_ERR_CONFIG = 13,     /* the configuration file is unusable */
    NETMGT_ERR_UNACKNOWLEDGED = 14, /* an inform was not acknowledged */
    NETMGT_ERR_CRYPTO = 15      /* Nettle missing or unusable (SNMPv3) */
};

/* One attribute on its way to netmgt_build_report, passed by value. */
typedef struct AttributeRecord {
    char name[128];    /* NUL-terminated attribute name */
    int32_t type;      /* one of the type codes above */
    int32_t length;    /* number of value bytes at value */
    const void *value; /* the value bytes; read during the call only */
} AttributeRecord;

/* The last error.  code (the first word) is the error code; attribute is the
 * 1-based position of the attribute a build failure is about, else 0;
 * sys_errno is the system errno behind a socket failure, else 0. */
typedef struct NetmgtError {
    int32_t code;
    int32_t attribute;
    int32_t sys_errno;
} NetmgtError;

NETMGT_API extern NetmgtError netmgt_error;

/* Starts the trap: reads the configuration file, checks and resolves the
 * destination (a name in that file, or "host", "host:port", "[v6]:port",
 * "udp:host[:port]", "udp6:[v6][:port]", "snmp://[community@]host[:port][/]";
 * port 162, community "public" or $NETMGT_COMMUNITY by default) and keeps
 * origin, agent (>= 0), group and priority.  Name look-ups end after
 * timeout (zero or less: 30 seconds).  reserved, service and version are
 * accepted and not used.  Only one start per process. */
NETMGT_API int32_t netmgt_start_trap(const char *origin, int32_t agent,
                                     int32_t reserved, const char *group,
                                     const char *destination, int32_t service,
                                     int32_t version, int32_t priority,
                                     struct timeval timeout);

/* Appends one attribute.  The name and the length value bytes are copied
 * before the call returns.  status is not used and may be null. */
NETMGT_API int32_t netmgt_build_report(AttributeRecord record, int32_t *status);

/* Sends the trap to every receiver of the destination and, for informs,
 * waits until they acknowledge; the whole send takes at most timeout (a
 * negative one: one attempt, no waiting).  flags and hint are accepted and
 * not used. */
NETMGT_API int32_t netmgt_send_report(struct timeval timeout, int32_t flags,
                                      int32_t hint);

/* Returns the text of the last error; the library owns it. */
NETMGT_API const char *netmgt_sperror(void);

#ifdef __cplusplus
}
#endif

#endif
