/* The notification of bench_notification.h sent through net-snmp's library
 * (libnetsnmp), as an application that sends traps with it would:
 * snmp_open once, then for each trap a PDU built with the same bindings and
 * snmp_send.  Kept apart so that net-snmp's headers meet no other code. */
#ifndef NETSNMP_SENDER_H
#define NETSNMP_SENDER_H

struct NetsnmpSender;

/* A sender of SNMPv2c traps with community "public" (version "2c"), or of
 * SNMPv3 authPriv traps (version "3": SHA-256 and AES-128 with the user,
 * passphrases and this sender's engine ID in hex from BENCH_V3_USER,
 * BENCH_V3_AUTH, BENCH_V3_PRIV and BENCH_V3_ENGINE), to 127.0.0.1:port.
 * The traps carry group.  NULL, with a message, on failure. */
struct NetsnmpSender *netsnmp_sender_open(const char *version, int port,
                                          const char *group);

/* Builds and sends one trap.  0 on success, else a message and -1. */
int netsnmp_sender_send(struct NetsnmpSender *s);

void netsnmp_sender_close(struct NetsnmpSender *s);

#endif
