"""netmgt.Notification: what a session sends, built once into the
structures the library reads, so that sending it again costs one call."""

import collections.abc
import ctypes
import enum

from . import _library, _types

_INT32_LOW = -0x80000000
_INT32_HIGH = 0x7FFFFFFF


class Priority(enum.IntEnum):
    """The priorities sendtrap knows by name; any int32 is accepted."""

    LOW = 1
    MEDIUM = 2
    HIGH = 3


def _int32(value, what):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{what} is an int, not {type(value).__name__}")
    if not _INT32_LOW <= value <= _INT32_HIGH:
        raise ValueError(f"{what} {value} is out of range of a 32-bit int")
    return int(value)


def _optional_text(value, what):
    if value is None:
        return None
    if not isinstance(value, str):
        raise TypeError(f"{what} is a str, not {type(value).__name__}")
    return _types.text_bytes(value, what)


def _pairs(items, what):
    """items (a mapping or a sequence of pairs) as a tuple of pairs."""
    if isinstance(items, collections.abc.Mapping):
        return tuple(items.items())
    if isinstance(items, (str, bytes)):
        raise TypeError(f"{what} are a mapping or a sequence of pairs")
    pairs = []
    for position, item in enumerate(items, 1):
        try:
            name, value = item
        except (TypeError, ValueError):
            raise TypeError(
                f"{what[:-1]} {position} is not a (name, value) pair"
            ) from None
        pairs.append((name, value))
    return tuple(pairs)


def _attribute_name(name, position):
    if isinstance(name, str):
        data = _types.text_bytes(name, f"the name of attribute {position}")
    elif isinstance(name, bytes):
        data = name
        if b"\0" in data:
            raise ValueError(
                f"the name of attribute {position} holds a NUL byte"
            )
    else:
        raise TypeError(
            f"the name of attribute {position} is a str, not "
            f"{type(name).__name__}"
        )
    return data


def _binding_name(name, position):
    try:
        return str(_types.Oid(name)).encode("ascii")
    except (TypeError, ValueError) as e:
        raise type(e)(f"binding {position}: {e}") from None


def _records(pairs, kind, naming, keep):
    """An AttributeRecord array for pairs; kind ("attribute" or "binding")
    and the position name the culprit of a refusal."""
    if not pairs:
        return None
    records = (_library.AttributeRecord * len(pairs))()
    for position, (name, value) in enumerate(pairs, 1):
        name_bytes = naming(name, position)
        if len(name_bytes) >= _library.NAME_SIZE:
            raise ValueError(
                f"{kind} {position}: its name is longer than "
                f"{_library.NAME_SIZE - 1} bytes"
            )
        try:
            code, data = _types.encode(value)
        except (TypeError, ValueError) as e:
            raise type(e)(
                f"{kind} {position} ({_types.shown(name)}): {e}"
            ) from None
        if len(data) > _INT32_HIGH:
            raise ValueError(f"{kind} {position}: its value is too long")
        buffer = ctypes.create_string_buffer(data, max(1, len(data)))
        keep.append(buffer)
        record = records[position - 1]
        record.name = name_bytes
        record.type = code
        record.length = len(data)
        record.value = ctypes.addressof(buffer)
    return records


class Notification:
    """One notification, immutable, to send any number of times.

    Notification(origin, agent, group, priority, attributes=()) is the
    library's own kind: its OID is E.0.agent under the library's
    enterprise E, with origin (text), group (text) and priority (an int,
    see Priority) as bindings E.1.1.0 to E.1.3.0, then each attribute under
    E.2.1.  attributes are a mapping of names to values, or a sequence of
    (name, value) pairs; a value's Python type says how it goes out:

        int                    INTEGER (32 bits; beyond: ValueError)
        float                  a float (Opaque Float)
        str                    a string (OCTET STRING of its UTF-8)
        bytes, bytearray       OCTET STRING
        ipaddress.IPv4Address  IpAddress
        netmgt.Counter, Gauge, Counter64, TimeTicks, UnixTime,
        Enumeration, Oid       the type they name

    bool is refused (TypeError).  Notification.of() makes any other one.
    A value the library refuses raises netmgt.Refused when it is sent.
    """

    __slots__ = (
        "_c",
        "_keep",
        "origin",
        "agent",
        "group",
        "priority",
        "attributes",
        "oid",
        "bindings",
    )

    def __init__(self, origin, agent, group, priority, attributes=()):
        self._build(origin, agent, group, priority, attributes, None, ())

    @classmethod
    def of(cls, oid, bindings=(), *, attributes=(), origin=None, group=None,
           priority=0):
        """A notification by its OID (dotted text, a sequence of arcs or an
        Oid), such as linkDown, 1.3.6.1.6.3.1.1.5.3:

            Notification.of("1.3.6.1.6.3.1.1.5.3", bindings=[
                ("1.3.6.1.2.1.2.2.1.1.2", 2),                  # ifIndex.2
                ("1.3.6.1.2.1.2.2.1.7.2", Enumeration(1)),     # ifAdminStatus
                ("1.3.6.1.2.1.2.2.1.8.2", Enumeration(2))])    # ifOperStatus

        bindings are (instance OID, value) pairs, sent in their order after
        sysUpTime.0 and snmpTrapOID.0 (which the library writes itself);
        attributes, origin, group and priority, when given, follow as in
        Notification()."""
        notification = cls.__new__(cls)
        notification._build(
            origin, 0, group, priority, attributes, oid, bindings
        )
        return notification

    def _build(self, origin, agent, group, priority, attributes, oid,
               bindings):
        set_field = object.__setattr__
        keep = []
        c = _library.NetmgtNotification()
        c.size = ctypes.sizeof(_library.NetmgtNotification)
        if oid is None and origin is None:
            raise TypeError("origin is a str, not None")
        c.origin = _optional_text(origin, "origin")
        c.agent = _int32(agent, "agent")
        c.group = _optional_text(group, "group")
        c.priority = _int32(priority, "priority")
        attribute_pairs = _pairs(attributes, "attributes")
        records = _records(attribute_pairs, "attribute", _attribute_name, keep)
        if records is not None:
            c.attributes = records
            c.attribute_count = len(records)
        binding_pairs = _pairs(bindings, "bindings")
        if oid is not None:
            oid = _types.Oid(oid)
            c.notification_oid = str(oid).encode("ascii")
            binding_records = _records(
                binding_pairs, "binding", _binding_name, keep
            )
            if binding_records is not None:
                c.bindings = binding_records
                c.binding_count = len(binding_records)
        set_field(self, "_c", c)
        set_field(self, "_keep", keep)
        set_field(self, "origin", origin)
        set_field(self, "agent", agent)
        set_field(self, "group", group)
        set_field(self, "priority", priority)
        set_field(self, "attributes", attribute_pairs)
        set_field(self, "oid", oid)
        set_field(self, "bindings", binding_pairs)

    def __setattr__(self, name, value):
        raise AttributeError("a Notification cannot be changed: make another")

    def __repr__(self):
        if self.oid is not None:
            return (
                f"netmgt.Notification.of({str(self.oid)!r}, "
                f"bindings={list(self.bindings)!r})"
            )
        return (
            f"netmgt.Notification({self.origin!r}, {self.agent}, "
            f"{self.group!r}, {self.priority}, {list(self.attributes)!r})"
        )
