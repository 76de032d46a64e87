/*
 * libnetmgt: send network-management traps, delivered as SNMP notifications
 * over UDP: SNMPv2c traps by default; acknowledged informs, several
 * receivers, SNMPv1 or SNMPv3 where the configuration file (netmgt.conf(5):
 * $NETMGT_CONFIG, ~/.config/netmgt/netmgt.conf or /etc/netmgt/netmgt.conf)
 * says so for a destination.
 *
 * Two interfaces, over the same delivery:
 *
 * - One trap at a time, the library holding it: netmgt_start_trap, then one
 *   netmgt_build_report per attribute, then netmgt_send_report.  A sent
 *   trap cannot be sent again: the next is started anew.  After a failed
 *   send the trap stays started: it may be sent again, or given up by
 *   starting a new one.  Used from one thread.  The three
 *   return non-zero on success and zero on failure; every failure fills
 *   netmgt_error and the text returned by netmgt_sperror, every success
 *   clears both.
 *
 * - Sessions: netmgt_session_open reads the configuration, resolves and
 *   connects the receivers and derives SNMPv3 keys once; the session then
 *   sends any number of notifications, blocking (netmgt_session_send) or
 *   from the caller's event loop (netmgt_session_post, netmgt_session_fd,
 *   netmgt_session_next_ms, netmgt_session_process), until
 *   netmgt_session_close.  A session is used by one thread at a time; any
 *   number of sessions may live on any threads at once.
 */
#ifndef NETMGT_H
#define NETMGT_H

#include <stddef.h>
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

/* The version of this header; netmgt_version() gives the library's. */
#define NETMGT_VERSION_MAJOR 1
#define NETMGT_VERSION_MINOR 2
#define NETMGT_VERSION_PATCH 0

/* The library's version as "MAJOR.MINOR.PATCH"; static text. */
NETMGT_API const char *netmgt_version(void);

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
    NETMGT_TIMETICKS = 22,    /* 32-bit unsigned hundredths, native order */
    NETMGT_COUNTER64 = 23     /* 64-bit unsigned, native byte order */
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
    NETMGT_ERR_CRYPTO = 15,         /* Nettle missing or unusable (SNMPv3) */
    NETMGT_ERR_CLOSED = 16,         /* the session closed before delivery */
    NETMGT_ERR_QUEUE_FULL = 17,     /* too many posted notifications pending */
    NETMGT_ERR_NO_MEMORY = 18,      /* memory ran out */
    NETMGT_ERR_OTHER_PROCESS = 19   /* session used after fork, not its own */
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

/* ---- One trap at a time ---- */

/* Starts the trap: reads the configuration file, checks and resolves the
 * destination (a name in that file, or "host", "host:port", "[v6]:port",
 * "udp:host[:port]", "udp6:[v6][:port]", "snmp://[community@]host[:port][/]";
 * port 162, community "public" or $NETMGT_COMMUNITY by default) and keeps
 * origin, agent (>= 0), group and priority.  Name look-ups end after
 * timeout (zero or less: 30 seconds).  reserved, service and version are
 * accepted and not used.  Refused while a started trap has had no send
 * tried. */
NETMGT_API int32_t netmgt_start_trap(const char *origin, int32_t agent,
                                     int32_t reserved, const char *group,
                                     const char *destination, int32_t service,
                                     int32_t version, int32_t priority,
                                     struct timeval timeout);

/* Appends one attribute.  The name and the length value bytes are copied
 * before the call returns.  status is not used and may be null. */
NETMGT_API int32_t netmgt_build_report(AttributeRecord record, int32_t *status);

/* Sends the trap to every receiver of the destination and, for informs,
 * waits until they acknowledge; the whole send takes at most timeout (zero
 * or negative: one attempt, no waiting).  After a failed send the trap may
 * be sent again.  flags and hint are accepted and not used. */
NETMGT_API int32_t netmgt_send_report(struct timeval timeout, int32_t flags,
                                      int32_t hint);

/* Returns the text of the last error; the library owns it. */
NETMGT_API const char *netmgt_sperror(void);

/* ---- Sessions ---- */

typedef struct netmgt_session netmgt_session;

/* One notification.  Fields may be appended in later minor versions: size
 * says which the caller knows.  Set it with NETMGT_NOTIFICATION_INIT, or
 * leave it 0 (a struct cleared with memset or "= {0}"), which means the
 * fields of this version; a field the caller does not set stays 0 and
 * keeps the behaviour of the version before it. */
typedef struct NetmgtNotification {
    size_t size; /* sizeof (NetmgtNotification), or 0 */
    /* As netmgt_start_trap takes them.  With a notification_oid, agent is
     * not used, and a NULL origin or group or a priority of 0 is left out. */
    const char *origin;
    int32_t agent; /* >= 0: the last arc of E.0.agent */
    const char *group;
    int32_t priority;
    const AttributeRecord *attributes; /* read during the call only */
    size_t attribute_count;
    /* The notification's own OID in dotted decimal ("1.3.6.1.6.3.1.1.5.3"
     * for linkDown); NULL: E.0.agent under the library's enterprise. */
    const char *notification_oid;
    /* Bindings named by OID: each name the dotted instance OID
     * ("1.3.6.1.2.1.2.2.1.1.2"), type, length and value as for attributes.
     * They go out in this order after snmpTrapOID.0, before attributes. */
    const AttributeRecord *bindings;
    size_t binding_count;
} NetmgtNotification;

/* Every field named, so that C and C++ take it without warnings. */
#define NETMGT_NOTIFICATION_INIT \
    { sizeof(NetmgtNotification), NULL, 0, NULL, 0, NULL, 0, NULL, NULL, 0 }

/* Called once per posted notification, from netmgt_session_process or
 * netmgt_session_close: result->code is 0 when it was delivered; text says
 * why not.  Both are valid during the call only.  The callback may post
 * again, but must not close the session; during netmgt_session_close a
 * post or send is refused with NETMGT_ERR_CLOSED. */
typedef void (*netmgt_done_fn)(void *context, const NetmgtError *result,
                               const char *text);

/* Opens a session for a destination text as netmgt_start_trap takes it
 * (a name in the configuration file included); look-ups end after timeout
 * (zero or less: 30 seconds).  NULL only when memory runs out; otherwise
 * netmgt_session_error(s)->code is 0 when the session is usable, or the
 * code and text netmgt_start_trap would give.  A session that failed to
 * open refuses every send with that error and must still be closed.  In
 * another process than its opener (a child after fork) every call fails
 * with NETMGT_ERR_OTHER_PROCESS and sends nothing; close there frees that
 * process's copy only.
 * The same as netmgt_session_open_with(destination, NULL, NULL, timeout). */
NETMGT_API netmgt_session *netmgt_session_open(const char *destination,
                                               struct timeval timeout);

/* Opens a session as netmgt_session_open does, with settings from the
 * program: keywords and values are NULL-terminated arrays of the same
 * length (both may be NULL), each a keyword of a destination block of
 * netmgt.conf(5) and its value, taken as it is (no quotes; auth and priv:
 * "PROTOCOL SECRET") and checked as the file's are.  They apply to this
 * session only and win over the file's block for the destination, keyword
 * by keyword (address: the program's addresses replace the block's).  The
 * keyword "config" names the file to read instead of the usual search; its
 * value "" reads no file and neither NETMGT_CONFIG nor NETMGT_COMMUNITY.
 * A refused keyword or value gives NETMGT_ERR_ARGUMENT and a text naming
 * the keyword, never a secret.  Secrets are copied into the session; the
 * caller's arrays are not kept.  A session (opened by any of these three
 * calls) passes over a problem in a block of the file that it does not
 * use; one before the first block or in the "*" block still fails it. */
NETMGT_API netmgt_session *netmgt_session_open_with(const char *destination,
                                                    const char *const *keywords,
                                                    const char *const *values,
                                                    struct timeval timeout);

/* As netmgt_session_open_with, but returns at once: the receivers' names
 * are looked up in the background, ending after timeout (zero or less: 30
 * seconds); an address needs none.  The session's descriptor becomes
 * readable when the look-up ends, netmgt_session_next_ms counts down to
 * its time-out, and netmgt_session_process completes the opening.  Posts
 * queue behind it (one whose own time-out passes first fails with
 * NETMGT_ERR_TIMEOUT); a send waits for it within its own time-out.  While
 * the look-up runs, netmgt_session_error says 0, "no error"; once it has
 * failed, the code and text netmgt_session_open would have given, and what
 * was posted fails with them, as every call after does.  A bad destination
 * text or setting is refused at once, as by netmgt_session_open_with. */
NETMGT_API netmgt_session *netmgt_session_start(const char *destination,
                                                const char *const *keywords,
                                                const char *const *values,
                                                struct timeval timeout);

/* Receives the session's debug lines (one message sent or received per
 * line, no newline, never a secret) instead of standard error; level is 1
 * for descriptions, 2 for the bytes in hex.  Lines are made only when the
 * keyword debug or NETMGT_DEBUG asks for them.  NULL fn: standard error. */
typedef void (*netmgt_log_fn)(void *context, int level, const char *line);
NETMGT_API void netmgt_session_set_log(netmgt_session *session,
                                       netmgt_log_fn fn, void *context);

/* What the session has done since it opened.  Fields may be appended in
 * later minor versions: set size with NETMGT_STATS_INIT or leave it 0 (the
 * fields of this version); the library fills what the caller knows. */
typedef struct NetmgtStats {
    size_t size;            /* sizeof (NetmgtStats), or 0 */
    uint64_t sent;          /* notifications whose datagrams left */
    uint64_t acknowledged;  /* informs acknowledged */
    uint64_t failed;        /* notifications that failed */
    uint64_t retransmitted; /* copies sent again */
    uint64_t kept;          /* informs put in the spool */
    uint64_t in_flight;     /* as of now: sent, not yet decided */
    uint64_t queued;        /* as of now: posted, not yet sent */
} NetmgtStats;

#define NETMGT_STATS_INIT \
    { sizeof(NetmgtStats), 0, 0, 0, 0, 0, 0, 0 }

/* Fills stats; non-zero on success, zero when session or stats is NULL,
 * stats->size is not one the library knows, or the session is another
 * process's (after fork). */
NETMGT_API int32_t netmgt_session_stats(const netmgt_session *session,
                                        NetmgtStats *stats);

/* The error record and text of the session's last call (code 0 and
 * "no error" after a success).  Owned by the session. */
NETMGT_API const NetmgtError *netmgt_session_error(
    const netmgt_session *session);
NETMGT_API const char *netmgt_session_strerror(const netmgt_session *session);

/* Builds n and delivers it as netmgt_send_report does (for informs, until
 * the receivers acknowledge it), within timeout: zero or negative sends
 * once without waiting.  Non-zero on success; on failure the session's
 * error says why, and the session stays usable. */
NETMGT_API int32_t netmgt_session_send(netmgt_session *session,
                                       const NetmgtNotification *n,
                                       struct timeval timeout);

/* Builds and queues n and returns at once: non-zero when queued; a bad
 * notification, a full queue (10000 waiting) or no callback is refused at
 * once with the session's error.  done is called once n is delivered or
 * has failed, within timeout of this call (zero or negative: from the next
 * netmgt_session_process); an acknowledgement that arrived before the
 * netmgt_session_process that calls it counts.  Informs to one receiver go
 * in the order they were posted, up to 64 in flight at once. */
NETMGT_API int32_t netmgt_session_post(netmgt_session *session,
                                       const NetmgtNotification *n,
                                       struct timeval timeout,
                                       netmgt_done_fn done, void *context);

/* A descriptor to poll for reading: when it is readable, or after
 * netmgt_session_next_ms milliseconds, call netmgt_session_process.  -1
 * when it cannot be made.  Owned by the session. */
NETMGT_API int netmgt_session_fd(const netmgt_session *session);

/* Milliseconds until the session needs netmgt_session_process for a copy
 * or a time-out that is due (0: at once); -1 when nothing is pending. */
NETMGT_API int32_t netmgt_session_next_ms(const netmgt_session *session);

/* Takes the answers that arrived, sends the copies that are due and calls
 * the callbacks of what is decided, without blocking.  Returns how many
 * callbacks it called. */
NETMGT_API int32_t netmgt_session_process(netmgt_session *session);

/* Calls the callbacks of what is still queued (code NETMGT_ERR_CLOSED),
 * closes every descriptor and wipes every key and secret.  NULL is
 * accepted. */
NETMGT_API void netmgt_session_close(netmgt_session *session);

#ifdef __cplusplus
}
#endif

#endif
