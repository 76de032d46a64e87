"""pysnmp 4.4's notification receiver on a loopback port, for the tests.

Run with Debian's /usr/bin/python3 (package python3-pysnmp4):

    pysnmp_receiver.py ADDRESS CONFIG.json LIFETIME_SECONDS

ADDRESS is 127.0.0.1 or ::1; the kernel picks the port, which the first line
on standard output gives as "ready <port>".  CONFIG.json names who may send:

    {"communities": ["public"],
     "users": [{"name": "netops", "auth": "SHA-256", "auth_passphrase": "...",
                "priv": "AES-192-C", "priv_passphrase": "...",
                "engine_id": "80001f88..."}]}

auth and priv take sendtrap's names (netmgt.conf(5)); a user without "auth"
is noAuthNoPriv, without "priv" authNoPriv.  "engine_id" (hex) is the
sender's engine, for SNMPv3 traps; without it the user belongs to this
receiver's engine, as informs need.  pysnmp answers informs itself.

Each notification received is one JSON line on standard output, flushed:

    {"event": "notification", "version": "2c", "security_name": "public",
     "security_level": 1, "pdu": "SNMPv2TrapPDU", "request_id": 123,
     "transport": "127.0.0.1:40000",
     "bindings": [{"oid": "1.3.6.1.2.1.1.3.0", "type": "TimeTicks",
                   "value": "1234"}, ...]}

with, for an SNMPv1 Trap-PDU, "enterprise", "agent_addr", "generic_trap",
"specific_trap" and "time_stamp" in place of "request_id".  Each value is a
text: integers in decimal, OIDs in dotted decimal, IpAddress dotted, octet
strings and Opaque in lower-case hex of their content.  A message the
security or message processing drops is one line too:

    {"event": "failure", "indication": "AuthenticationFailure",
     "text": "...", "transport": "127.0.0.1:40001"}

The receiver exits after LIFETIME_SECONDS, or soon after SIGTERM.
"""

import json
import signal
import sys
import time

from pyasn1.type import univ
from pysnmp.carrier.asyncore.dgram import udp, udp6
from pysnmp.entity import config, engine
from pysnmp.entity.rfc3413 import ntfrcv
from pysnmp.proto.api import v1, v2c

AUTH = {
    "SHA": config.usmHMACSHAAuthProtocol,
    "SHA-224": config.usmHMAC128SHA224AuthProtocol,
    "SHA-256": config.usmHMAC192SHA256AuthProtocol,
    "SHA-384": config.usmHMAC256SHA384AuthProtocol,
    "SHA-512": config.usmHMAC384SHA512AuthProtocol,
}

# sendtrap's AES-192 and AES-256 extend the key as draft-blumenthal-aes-usm
# does, its -C variants as draft-reeder (Cisco) does; pysnmp gives its
# plain names to the latter.
PRIV = {
    "AES": config.usmAesCfb128Protocol,
    "AES-192": config.usmAesBlumenthalCfb192Protocol,
    "AES-256": config.usmAesBlumenthalCfb256Protocol,
    "AES-192-C": config.usmAesCfb192Protocol,
    "AES-256-C": config.usmAesCfb256Protocol,
}

VERSIONS = {0: "1", 1: "2c", 3: "3"}


def emit(record):
    sys.stdout.write(json.dumps(record, sort_keys=True) + "\n")
    sys.stdout.flush()


def shown_address(address):
    host, port = address[0], address[1]
    return ("[%s]:%d" if ":" in host else "%s:%d") % (host, port)


def typed(value):
    """A binding's value as its pysnmp type name and a text."""
    name = value.__class__.__name__
    if isinstance(value, univ.Null):
        text = ""
    elif isinstance(value, univ.ObjectIdentifier):
        text = ".".join(str(arc) for arc in value)
    elif isinstance(value, univ.Integer):
        text = str(int(value))
    elif name == "IpAddress":
        text = ".".join(str(octet) for octet in value.asOctets())
    elif isinstance(value, univ.OctetString):
        text = value.asOctets().hex()
    else:
        text = value.prettyPrint()
    return {"type": name, "value": text}


def bindings_of(var_binds):
    out = []
    for oid, value in var_binds:
        entry = {"oid": ".".join(str(arc) for arc in oid)}
        entry.update(typed(value))
        out.append(entry)
    return out


def on_notification(snmp_engine, state_reference, context_engine_id,
                    context_name, var_binds, cb_ctx):
    # The PDU as it arrived: pysnmp hands the callback SNMPv1 traps turned
    # into SNMPv2 bindings, and the tests check what was sent.
    request = snmp_engine.observer.getExecutionContext(
        "rfc3412.receiveMessage:request")
    pdu = request["pdu"]
    record = {
        "event": "notification",
        "version": VERSIONS.get(int(request["messageProcessingModel"]), "?"),
        "security_name": str(request["securityName"]),
        "security_level": int(request["securityLevel"]),
        "pdu": pdu.__class__.__name__,
        "transport": shown_address(request["transportAddress"]),
    }
    if pdu.tagSet == v1.TrapPDU.tagSet:
        record["enterprise"] = ".".join(
            str(arc) for arc in v1.apiTrapPDU.getEnterprise(pdu))
        record["agent_addr"] = ".".join(
            str(octet) for octet in v1.apiTrapPDU.getAgentAddr(pdu).asOctets())
        record["generic_trap"] = int(v1.apiTrapPDU.getGenericTrap(pdu))
        record["specific_trap"] = int(v1.apiTrapPDU.getSpecificTrap(pdu))
        record["time_stamp"] = int(v1.apiTrapPDU.getTimeStamp(pdu))
        record["bindings"] = bindings_of(v1.apiTrapPDU.getVarBinds(pdu))
    else:
        record["request_id"] = int(v2c.apiPDU.getRequestID(pdu))
        record["bindings"] = bindings_of(v2c.apiPDU.getVarBinds(pdu))
    emit(record)


def on_failure(snmp_engine, execution_point, variables, cb_ctx):
    indication = variables["statusInformation"].get("errorIndication")
    emit({
        "event": "failure",
        "indication": indication.__class__.__name__,
        "text": str(indication),
        "transport": shown_address(variables["transportAddress"]),
    })


def configure(snmp_engine, settings):
    for community in settings.get("communities", []):
        # The community is its own security name, so the lines show it.
        config.addV1System(snmp_engine, "c-" + community, community,
                           securityName=community)
    for user in settings.get("users", []):
        options = {}
        if "auth" in user:
            options["authProtocol"] = AUTH[user["auth"]]
            options["authKey"] = user["auth_passphrase"]
        if "priv" in user:
            options["privProtocol"] = PRIV[user["priv"]]
            options["privKey"] = user["priv_passphrase"]
        if "engine_id" in user:
            options["securityEngineId"] = v2c.OctetString(
                hexValue=user["engine_id"])
        config.addV3User(snmp_engine, user["name"], **options)


def main():
    # Loopback only: the tests send nowhere else.
    if len(sys.argv) != 4 or sys.argv[1] not in ("127.0.0.1", "::1"):
        sys.stderr.write(__doc__)
        return 2
    address, config_path, lifetime = sys.argv[1], sys.argv[2], float(sys.argv[3])
    with open(config_path) as f:
        settings = json.load(f)

    snmp_engine = engine.SnmpEngine()
    if ":" in address:
        transport = udp6.Udp6Transport().openServerMode((address, 0))
        config.addTransport(snmp_engine, udp6.domainName, transport)
    else:
        transport = udp.UdpTransport().openServerMode((address, 0))
        config.addTransport(snmp_engine, udp.domainName, transport)
    configure(snmp_engine, settings)
    ntfrcv.NotificationReceiver(snmp_engine, on_notification)
    snmp_engine.observer.registerObserver(
        on_failure, "rfc3412.prepareDataElements:sm-failure",
        "rfc2576.prepareDataElements:sm-failure")

    # A signal only sets the flag: pysnmp's loop turns any exception
    # raised inside it into its own error.
    stopping = []
    signal.signal(signal.SIGTERM, lambda signum, frame: stopping.append(signum))
    deadline = time.monotonic() + lifetime
    dispatcher = snmp_engine.transportDispatcher

    def on_tick(now):
        if stopping or time.monotonic() >= deadline:
            dispatcher.jobFinished(1)
            dispatcher.unregisterTimerCbFun(on_tick)

    dispatcher.setTimerResolution(0.1)
    dispatcher.registerTimerCbFun(on_tick)
    dispatcher.jobStarted(1)
    sys.stdout.write("ready %d\n" % transport.socket.getsockname()[1])
    sys.stdout.flush()
    try:
        dispatcher.runDispatcher()
    finally:
        dispatcher.closeDispatcher()
    return 0


if __name__ == "__main__":
    sys.exit(main())
