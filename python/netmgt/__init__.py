"""netmgt: send network-management notifications (SNMP traps and informs)
with libnetmgt.

A session sends any number of notifications to one destination: SNMPv2c
traps by default, acknowledged informs, SNMPv1 or SNMPv3 (authPriv) as its
settings or the configuration file (netmgt.conf(5)) say.

    import netmgt

    with netmgt.Session("192.0.2.7:162", config="", notify="inform",
                        retries=2, timeout=0.5) as session:
        session.send(netmgt.Notification(
            "host7", 100, "disks", netmgt.Priority.MEDIUM,
            {"mount": "/var", "free": netmgt.Gauge(12), "ratio": 0.93}))

        # A standard notification: linkDown with its bindings.
        session.send(netmgt.Notification.of("1.3.6.1.6.3.1.1.5.3", bindings=[
            ("1.3.6.1.2.1.2.2.1.1.2", 2),
            ("1.3.6.1.2.1.2.2.1.7.2", netmgt.Enumeration(1)),
            ("1.3.6.1.2.1.2.2.1.8.2", netmgt.Enumeration(2))]))

SNMPv3 with settings from the program and no file:

    netmgt.Session("192.0.2.7", config="", version="3", user="netops",
                   auth="SHA-256 auth-passphrase", priv="AES priv-passphrase",
                   notify="inform")

From asyncio, many in flight at once:

    futures = [session.send_async(n) for n in notifications]
    await asyncio.gather(*futures)

Other event loops use post(), fileno(), next_ms() and process().

Values by Python type: int is an INTEGER (32 bits), float a float, str a
string, bytes an octet string, ipaddress.IPv4Address an IP address;
Counter, Gauge, Counter64, TimeTicks, UnixTime, Enumeration and Oid for
the rest.  bool is refused.

Failures raise netmgt.Error (code, attribute, errno, the library's text),
as one of its families: ConfigError, DestinationError, ResolveError,
Refused, DeliveryError, Unacknowledged, Closed, QueueFull, WrongProcess.
No secret appears in any of them.

The library's debug lines (settings debug=1 or 2, or NETMGT_DEBUG) go to
logging.getLogger("netmgt"); Session.stats() gives the counters.

The package loads libnetmgt.so.1 through the system's loader, or the file
NETMGT_LIBRARY names.
"""

from ._errors import (
    Closed,
    ConfigError,
    DeliveryError,
    DestinationError,
    Error,
    ErrorCode,
    QueueFull,
    Refused,
    ResolveError,
    Unacknowledged,
    WrongProcess,
)
from ._library import lib as _lib
from ._notification import Notification, Priority
from ._session import Session, Stats
from ._types import (
    Counter,
    Counter64,
    Enumeration,
    Gauge,
    Oid,
    TimeTicks,
    UnixTime,
)


def library_version():
    """The loaded libnetmgt's version, "MAJOR.MINOR.PATCH"."""
    return _lib.netmgt_version().decode("ascii")


__all__ = [
    "Closed",
    "ConfigError",
    "Counter",
    "Counter64",
    "DeliveryError",
    "DestinationError",
    "Enumeration",
    "Error",
    "ErrorCode",
    "Gauge",
    "Notification",
    "Oid",
    "Priority",
    "QueueFull",
    "Refused",
    "ResolveError",
    "Session",
    "Stats",
    "TimeTicks",
    "Unacknowledged",
    "UnixTime",
    "WrongProcess",
    "library_version",
]

# The public names are documented and shown as this package's own.
for _name in __all__:
    globals()[_name].__module__ = __name__
del _name
