"""The value types of attributes and bindings, and their encoding as the
library takes them (AttributeRecord's type, length and value bytes).

A plain int is an INTEGER, a float a float, a str a string, bytes an octet
string and an ipaddress.IPv4Address an IP address; the named types below
carry the rest.  bool is refused: True would otherwise go out as the
INTEGER 1 where a caller most likely meant something else.
"""

import ipaddress
import operator
import struct

from . import _library

_INT32 = struct.Struct("=i")
_UINT32 = struct.Struct("=I")
_UINT64 = struct.Struct("=Q")
_FLOAT = struct.Struct("=f")


def _whole_number(kind, value):
    """value as an int, for a constructor of kind; TypeError for bool and
    for anything that is not a whole number."""
    if isinstance(value, bool):
        raise TypeError(f"{kind} takes an int, not bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(
            f"{kind} takes an int, not {type(value).__name__}"
        ) from None


class _RangedInt(int):
    """An int kept within [_low, _high] and sent as _code."""

    _low = 0
    _high = 0xFFFFFFFF
    _code = 0
    _packer = _UINT32

    def __new__(cls, value):
        number = _whole_number(cls.__name__, value)
        if not cls._low <= number <= cls._high:
            raise ValueError(
                f"{cls.__name__} must be {cls._low} to {cls._high}, "
                f"not {number}"
            )
        return super().__new__(cls, number)

    def __repr__(self):
        return f"netmgt.{type(self).__name__}({int(self)})"

    def _encode(self):
        return self._code, self._packer.pack(self)


class Counter(_RangedInt):
    """A Counter32: a count that only goes up and wraps, 0 to 2**32 - 1."""

    _code = _library.COUNTER


class Gauge(_RangedInt):
    """A Gauge32: a level that goes up and down, 0 to 2**32 - 1."""

    _code = _library.GAUGE


class TimeTicks(_RangedInt):
    """TimeTicks: hundredths of a second, 0 to 2**32 - 1."""

    _code = _library.TIMETICKS


class UnixTime(_RangedInt):
    """Seconds since 1970-01-01 UTC, 0 to 2**32 - 1; a receiver sees a
    Gauge32 holding them."""

    _code = _library.UNIX_TIME


class Counter64(_RangedInt):
    """A Counter64 (ifHCInOctets and its kin), 0 to 2**64 - 1.  An SNMPv1
    destination cannot carry it: the library refuses such a notification
    there."""

    _high = 0xFFFFFFFFFFFFFFFF
    _code = _library.COUNTER64
    _packer = _UINT64


class Enumeration(_RangedInt):
    """An enumerated INTEGER (a MIB's named numbers, such as ifOperStatus),
    -2**31 to 2**31 - 1."""

    _low = -0x80000000
    _high = 0x7FFFFFFF
    _code = _library.ENUMERATION
    _packer = _INT32


class Oid(tuple):
    """An OBJECT IDENTIFIER: Oid("1.3.6.1.2.1.2.2.1.1.2") or Oid((1, 3, 6,
    1)), a tuple of arcs 0 to 2**32 - 1; str() gives it dotted.  A leading
    dot is accepted; what SNMP cannot carry (fewer than two arcs, a first
    arc above 2, more than 128 arcs) the library refuses."""

    def __new__(cls, arcs):
        if isinstance(arcs, Oid):
            return arcs
        if isinstance(arcs, str):
            text = arcs[1:] if arcs.startswith(".") else arcs
            words = text.split(".")
            if not all(w.isascii() and w.isdigit() for w in words):
                raise ValueError(
                    f"{shown(arcs)} is not an object identifier in dotted "
                    "decimal"
                )
            numbers = [int(w) for w in words]
        elif isinstance(arcs, (bytes, bytearray)):
            raise TypeError("Oid takes dotted text or a sequence of ints")
        else:
            try:
                numbers = [_whole_number("an arc of Oid", a) for a in arcs]
            except TypeError as e:
                raise TypeError(
                    f"Oid takes dotted text or a sequence of ints: {e}"
                ) from None
        if not numbers:
            raise ValueError("an object identifier has at least one arc")
        for n in numbers:
            if not 0 <= n <= 0xFFFFFFFF:
                raise ValueError(f"arc {n} is not 0 to 4294967295")
        return super().__new__(cls, numbers)

    def __str__(self):
        return ".".join(map(str, self))

    def __repr__(self):
        return f"netmgt.Oid({str(self)!r})"

    def _encode(self):
        return (
            _library.OBJECT_ID,
            struct.pack(f"={len(self)}I", *self),
        )


def shown(text, limit=60):
    """text for a message: quoted, and cut with "..." when long."""
    quoted = repr(text)
    return quoted if len(quoted) <= limit else quoted[: limit - 4] + "...'"


def _encode_int(value):
    if not -0x80000000 <= value <= 0x7FFFFFFF:
        raise ValueError(
            f"{value} is out of range of an INTEGER (-2147483648 to "
            "2147483647); use netmgt.Counter, Gauge or Counter64 for "
            "larger counts"
        )
    return _library.INTEGER, _INT32.pack(value)


def _encode_float(value):
    try:
        return _library.FLOAT, _FLOAT.pack(value)
    except OverflowError:
        raise ValueError(
            f"{value} is out of range of a float (IEEE 754 single)"
        ) from None


def text_bytes(value, what):
    """value (a str) as UTF-8; ValueError naming what for a NUL in it or a
    character UTF-8 cannot hold."""
    try:
        data = value.encode("utf-8")
    except UnicodeEncodeError as e:
        raise ValueError(
            f"{what} holds a character UTF-8 cannot encode at {e.start}"
        ) from None
    if b"\0" in data:
        raise ValueError(
            f"{what} holds a NUL character; send bytes for binary data"
        )
    return data


def _encode_str(value):
    return _library.STRING, text_bytes(value, "the string") + b"\0"


def _encode_bytes(value):
    return _library.OCTET_STRING, bytes(value)


def _encode_ipv4(value):
    return _library.IP_ADDRESS, value.packed


_ENCODERS = {
    int: _encode_int,
    float: _encode_float,
    str: _encode_str,
    bytes: _encode_bytes,
    bytearray: _encode_bytes,
    memoryview: _encode_bytes,
    ipaddress.IPv4Address: _encode_ipv4,
}

ACCEPTED = (
    "int, float, str, bytes, ipaddress.IPv4Address or a netmgt value type "
    "(Counter, Gauge, Counter64, TimeTicks, UnixTime, Enumeration, Oid)"
)


def encode(value):
    """The type code and value bytes of value; TypeError for a type that is
    not accepted (bool among them), ValueError for a value out of range."""
    encoder = _ENCODERS.get(type(value))
    if encoder is not None:
        return encoder(value)
    if isinstance(value, (_RangedInt, Oid)):
        return value._encode()
    if isinstance(value, bool):
        raise TypeError(
            "bool is refused: send int(value) for an INTEGER, or "
            "netmgt.Enumeration for a MIB's TruthValue"
        )
    if isinstance(value, ipaddress.IPv6Address):
        raise TypeError(
            "an IPv6 address has no SNMP type of its own: send its .packed "
            "bytes as an octet string"
        )
    for kind, encoder in _ENCODERS.items():
        if isinstance(value, kind):
            return encoder(kind(value))
    raise TypeError(f"{type(value).__name__} is not a value: use {ACCEPTED}")
