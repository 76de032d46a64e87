#include "netsnmp_sender.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifndef BENCH_ENTERPRISE
#error "BENCH_ENTERPRISE: the enterprise OID libnetmgt was built with"
#endif

enum { kMaxArcs = 64 };

/* An OID with its length in arcs, not bytes. The array is inside the struct, so names can be
   returned and assigned by value. */
struct Name {
    oid arcs[kMaxArcs];
    size_t len;
};

/* The OIDs are set once on opening and only read when sending; group is the sender's own copy of
   the text. */
struct NetsnmpSender {
    netsnmp_session *session;
    char group[64];
    struct Name uptime, trap_oid, trap_oid_value, origin, group_name, priority,
        count, note, ratio;
};

/* The enterprise's arcs followed by the given ones. */
static struct Name under_enterprise(const oid *below, size_t n) {
    struct Name name = {{0}, 0};
    const char *p = BENCH_ENTERPRISE;
    /* Parses the dotted string arc by arc: strtoul moves p past the digits, then the dot is
       skipped. With "1.3.6" and below = {0, 100} the result is 1.3.6.0.100, five arcs. Arcs beyond
       kMaxArcs are dropped. */
    while (*p != '\0' && name.len < kMaxArcs) {
        name.arcs[name.len++] = strtoul(p, (char **)&p, 10);
        if (*p == '.') {
            p++;
        }
    }
    for (size_t i = 0; i < n && name.len < kMaxArcs; i++) {
        name.arcs[name.len++] = below[i];
    }
    return name;
}

/* n must not exceed kMaxArcs, as the copy has no bound of its own; the longest list passed here
   has 11 arcs. */
static struct Name plain(const oid *arcs, size_t n) {
    struct Name name = {{0}, n};
    memcpy(name.arcs, arcs, n * sizeof *arcs);
    return name;
}

/* The list appears twice, but the second copy is only an operand of sizeof and is not evaluated;
   it supplies the arc count. */
#define NAME_UNDER(...)                          \
    under_enterprise((const oid[]){__VA_ARGS__}, \
                     sizeof((const oid[]){__VA_ARGS__}) / sizeof(oid))
#define PLAIN(...)                    \
    plain((const oid[]){__VA_ARGS__}, \
          sizeof((const oid[]){__VA_ARGS__}) / sizeof(oid))

/* Two digits make one byte, so "0x80001f" gives the three bytes 80 00 1f. An odd number of digits
   or more than cap bytes is refused, and *len is set only on success. */
static int hex_bytes(const char *hex, u_char *out, size_t cap, size_t *len) {
    if (strncmp(hex, "0x", 2) == 0) {
        hex += 2;
    }
    size_t n = strlen(hex);
    if (n % 2 != 0 || n / 2 > cap) {
        return -1;
    }
    for (size_t i = 0; i < n / 2; i++) {
        unsigned byte;
        if (sscanf(hex + 2 * i, "%2x", &byte) != 1) {
            return -1;
        }
        out[i] = (u_char)byte;
    }
    *len = n / 2;
    return 0;
}

/* An empty variable counts as unset, so callers test for NULL alone. */
static const char *setting(const char *name) {
    const char *v = getenv(name);
    if (v == NULL || *v == '\0') {
        fprintf(stderr, "net-snmp sender: %s is not set\n", name);
    }
    return v != NULL && *v != '\0' ? v : NULL;
}

/* SNMPv3 authPriv as snmptrap -v3 -l authPriv -a SHA-256 -x AES -e sets it
 * up for a trap: this sender is the authoritative engine. */
static int set_v3(netsnmp_session *s) {
    const char *user = setting("BENCH_V3_USER");
    const char *auth = setting("BENCH_V3_AUTH");
    const char *priv = setting("BENCH_V3_PRIV");
    const char *engine = setting("BENCH_V3_ENGINE");
    /* Static because the session settings keep pointing at it after this function returns, until
       snmp_open has run. Each v3 open overwrites it. */
    static u_char engine_id[32];
    size_t engine_len = 0;
    /* Checked after all four lookups, so one run names every variable that is missing. */
    if (user == NULL || auth == NULL || priv == NULL || engine == NULL) {
        return -1;
    }
    if (hex_bytes(engine, engine_id, sizeof engine_id, &engine_len) != 0) {
        fprintf(stderr, "net-snmp sender: BENCH_V3_ENGINE is not hex\n");
        return -1;
    }
    s->version = SNMP_VERSION_3;
    s->securityName = strdup(user);
    s->securityNameLen = strlen(user);
    s->securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
    s->securityAuthProto = usmHMAC192SHA256AuthProtocol;
    s->securityAuthProtoLen = OID_LENGTH(usmHMAC192SHA256AuthProtocol);
    /* Both key lengths go into generate_Ku as the buffer's capacity and come out as the length of
       the key, so they must be set before the calls. */
    s->securityAuthKeyLen = USM_AUTH_KU_LEN;
    s->securityPrivProto = usmAESPrivProtocol;
    s->securityPrivProtoLen = OID_LENGTH(usmAESPrivProtocol);
    s->securityPrivKeyLen = USM_PRIV_KU_LEN;
    /* Both passphrases are hashed with the authentication protocol, the privacy one included: USM
       derives the encryption key with the same hash. */
    if (generate_Ku(s->securityAuthProto, (u_int)s->securityAuthProtoLen,
                    (const u_char *)auth, (u_int)strlen(auth),
                    s->securityAuthKey,
                    &s->securityAuthKeyLen) != SNMPERR_SUCCESS ||
        generate_Ku(s->securityAuthProto, (u_int)s->securityAuthProtoLen,
                    (const u_char *)priv, (u_int)strlen(priv),
                    s->securityPrivKey,
                    &s->securityPrivKeyLen) != SNMPERR_SUCCESS) {
        fprintf(stderr, "net-snmp sender: generate_Ku failed\n");
        return -1;
    }
    s->securityEngineID = engine_id;
    s->securityEngineIDLen = engine_len;
    s->contextEngineID = engine_id;
    s->contextEngineIDLen = engine_len;
    s->engineBoots = 1;
    s->engineTime = (u_int)get_uptime();
    return 0;
}

struct NetsnmpSender *netsnmp_sender_open(const char *version, int port,
                                          const char *group) {
    /* Keeps the library's initialisation to the first call. The option and MIBS must be set before
       init_snmp, which acts on them. */
    static int started;
    if (!started) {
        /* No MIB and no configuration file is read: the OIDs are numeric. */
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID,
                               NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        setenv("MIBS", "", 1);
        init_snmp("bench");
        started = 1;
    }
    struct NetsnmpSender *s = calloc(1, sizeof *s);
    if (s == NULL) {
        return NULL;
    }
    /* Cuts a group longer than 63 bytes to fit, with its NUL. */
    snprintf(s->group, sizeof s->group, "%s", group);
    char peer[64];
    snprintf(peer, sizeof peer, "udp:127.0.0.1:%d", port);
    netsnmp_session settings;
    snmp_sess_init(&settings);
    settings.peername = peer;
    if (strcmp(version, "3") == 0) {
        if (set_v3(&settings) != 0) {
            free(s);
            return NULL;
        }
    } else {
        settings.version = SNMP_VERSION_2c;
        settings.community = (u_char *)"public";
        settings.community_len = strlen("public");
    }
    /* The settings and the peer string are locals; snmp_open makes its own copy of the session,
       and that copy is what the sender keeps. */
    s->session = snmp_open(&settings);
    if (s->session == NULL) {
        snmp_perror("net-snmp sender: snmp_open");
        free(s);
        return NULL;
    }
    s->uptime = PLAIN(1, 3, 6, 1, 2, 1, 1, 3, 0);
    s->trap_oid = PLAIN(1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0);
    s->trap_oid_value = NAME_UNDER(0, 100);
    s->origin = NAME_UNDER(1, 1, 0);
    s->group_name = NAME_UNDER(1, 2, 0);
    s->priority = NAME_UNDER(1, 3, 0);
    /* In these three names the arc just before the letters is the length of the name, 5 for
       "count" and 4 for "note", and each letter is an arc of its own. */
    s->count = NAME_UNDER(2, 1, 5, 5, 'c', 'o', 'u', 'n', 't');
    s->note = NAME_UNDER(2, 1, 9, 4, 'n', 'o', 't', 'e');
    s->ratio = NAME_UNDER(2, 1, 7, 5, 'r', 'a', 't', 'i', 'o');
    return s;
}

static void add(netsnmp_pdu *pdu, const struct Name *name, u_char type,
                const void *value, size_t len) {
    /* len is in bytes for every type, so an OID value needs its arc count times sizeof(oid). The
       library copies the value, which lets callers pass locals. */
    snmp_pdu_add_variable(pdu, name->arcs, name->len, type, value, len);
}

int netsnmp_sender_send(struct NetsnmpSender *s) {
    static const char note[] = "disk almost full";
    const long count = 3, priority = 1;
    const float ratio = 0.93f;
    /* The host's uptime, as libnetmgt sends it (no /proc read). */
    struct timespec boot;
    clock_gettime(CLOCK_BOOTTIME, &boot);
    /* TimeTicks are hundredths of a second: 12 s and 340000000 ns give 1200 + 34 = 1234. */
    const u_long ticks =
        (u_long)boot.tv_sec * 100 + (u_long)boot.tv_nsec / 10000000;
    netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_TRAP2);
    if (pdu == NULL) {
        fprintf(stderr, "net-snmp sender: snmp_pdu_create failed\n");
        return -1;
    }
    /* SNMPv2 traps must begin with sysUpTime and then snmpTrapOID, so these two bindings stay
       first and in this order. */
    add(pdu, &s->uptime, ASN_TIMETICKS, &ticks, sizeof ticks);
    add(pdu, &s->trap_oid, ASN_OBJECT_ID, s->trap_oid_value.arcs,
        s->trap_oid_value.len * sizeof(oid));
    add(pdu, &s->origin, ASN_OCTET_STR, "host7", 5);
    add(pdu, &s->group_name, ASN_OCTET_STR, s->group, strlen(s->group));
    add(pdu, &s->priority, ASN_INTEGER, &priority, sizeof priority);
    add(pdu, &s->count, ASN_INTEGER, &count, sizeof count);
    /* strlen leaves out the NUL, so 16 bytes are sent. */
    add(pdu, &s->note, ASN_OCTET_STR, note, strlen(note));
    add(pdu, &s->ratio, ASN_OPAQUE_FLOAT, &ratio, sizeof ratio);
    /* On success snmp_send takes over the PDU and frees it; on a return of 0 it still belongs to
       this function, which must free it. */
    if (snmp_send(s->session, pdu) == 0) {
        snmp_sess_perror("net-snmp sender: snmp_send", s->session);
        snmp_free_pdu(pdu);
        return -1;
    }
    return 0;
}

/* Accepts NULL, so a caller may close a sender that was never opened. A sender that was returned
   by open has a session. */
void netsnmp_sender_close(struct NetsnmpSender *s) {
    if (s != NULL) {
        snmp_close(s->session);
        free(s);
    }
}
