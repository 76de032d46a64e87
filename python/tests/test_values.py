"""Values by Python type: what each one becomes at snmptrapd, and what is
refused before anything is sent."""

import ipaddress
import os

import pytest

import netmgt

ENTERPRISE = os.environ.get("NETMGT_TEST_ENTERPRISE",
                            "1.3.6.1.4.1.8072.9999.9999")

# netmgt.h's type codes, which name an attribute under E.2.1.
TYPE_CODES = {
    "INTEGER": 5, "FLOAT": 7, "STRING": 9, "UNIX_TIME": 13,
    "ENUMERATION": 14, "OCTET_STRING": 16, "OBJECT_ID": 17,
    "IP_ADDRESS": 19, "COUNTER": 20, "GAUGE": 21, "TIMETICKS": 22,
    "COUNTER64": 23,
}


def attribute_oid(type_name, name):
    """The OID snmptrapd -On logs for an attribute: E.2.1.type.length.name."""
    data = name.encode()
    return ".%s.2.1.%d.%d.%s" % (
        ENTERPRISE, TYPE_CODES[type_name], len(data),
        ".".join(str(b) for b in data))


# name, value, its type code, what snmptrapd -On logs for it
EVERY_TYPE = [
    ("int", 3, "INTEGER", "INTEGER: 3"),
    ("intlow", -2147483648, "INTEGER", "INTEGER: -2147483648"),
    ("flt", 2.5, "FLOAT", "Opaque: Float: 2.500000"),
    ("str", "hello world", "STRING", 'STRING: "hello world"'),
    # snmptrapd shows bytes beyond ASCII in hex: here the UTF-8 of é.
    ("utf", "caf\u00e9", "STRING", "Hex-STRING: 63 61 66 C3 A9"),
    ("oct", b"\n\xff\x01", "OCTET_STRING", "Hex-STRING: 0A FF 01"),
    ("addr", ipaddress.IPv4Address("10.1.2.3"), "IP_ADDRESS",
     "IpAddress: 10.1.2.3"),
    ("oid", netmgt.Oid("1.3.6.1.4.1"), "OBJECT_ID", "OID: .1.3.6.1.4.1"),
    ("cnt", netmgt.Counter(4294967295), "COUNTER", "Counter32: 4294967295"),
    ("gau", netmgt.Gauge(7), "GAUGE", "Gauge32: 7"),
    ("tt", netmgt.TimeTicks(360000), "TIMETICKS",
     "Timeticks: (360000) 1:00:00.00"),
    ("unix", netmgt.UnixTime(1700000000), "UNIX_TIME", "Gauge32: 1700000000"),
    ("enum", netmgt.Enumeration(-7), "ENUMERATION", "INTEGER: -7"),
    ("c64", netmgt.Counter64(18446744073709551615), "COUNTER64",
     "Counter64: 18446744073709551615"),
]


def test_every_value_type_arrives_at_snmptrapd_by_name(snmptrapd):
    daemon = snmptrapd()
    attributes = [(name, value) for name, value, _, _ in EVERY_TYPE]
    with netmgt.Session(daemon.address, config="") as session:
        session.send(netmgt.Notification("10.0.0.7", 100, "every-type", 2,
                                         attributes))
    assert daemon.wait_for('"every-type"'), daemon.log()
    line = daemon.lines_with('"every-type"')[0]
    logged = line.split("\t")
    # Each attribute in the order given, after the library's own bindings.
    at = 0
    for name, _, type_name, shown in EVERY_TYPE:
        want = f"{attribute_oid(type_name, name)} = {shown}"
        places = [i for i, b in enumerate(logged) if b.strip() == want]
        assert places, f"{name}: {want!r} not in {line!r}"
        assert places[0] > at, f"{name} is out of order in {line!r}"
        at = places[0]


def test_a_mapping_and_a_sequence_of_pairs_are_the_same_notification(
        catcher):
    with netmgt.Session(catcher.address, config="") as session:
        session.send(netmgt.Notification("h", 1, "g", 1, {"a": 1, "b": "x"}))
        by_mapping = catcher.datagram()
        session.send(netmgt.Notification("h", 1, "g", 1,
                                          [("a", 1), ("b", "x")]))
        by_pairs = catcher.datagram()
    # Only the request-id and the uptime differ: compare the tails.
    assert by_mapping is not None and by_pairs is not None
    assert by_mapping[-40:] == by_pairs[-40:]
    assert len(by_mapping) == len(by_pairs)


@pytest.mark.parametrize("value, error, words", [
    (True, TypeError, "bool is refused"),
    (False, TypeError, "bool is refused"),
    (2**31, ValueError, "out of range of an INTEGER"),
    (-2**31 - 1, ValueError, "out of range of an INTEGER"),
    (1e39, ValueError, "out of range of a float"),
    ("a\0b", ValueError, "NUL character"),
    (ipaddress.IPv6Address("::1"), TypeError, "IPv6"),
    (object(), TypeError, "is not a value"),
    (None, TypeError, "is not a value"),
    ([1, 2], TypeError, "is not a value"),
])
def test_a_value_python_cannot_send_is_refused_naming_the_attribute(
        value, error, words):
    with pytest.raises(error) as caught:
        netmgt.Notification("h", 1, "g", 1,
                            [("first", 1), ("diskFree", value)])
    assert words in str(caught.value)
    assert "attribute 2 ('diskFree')" in str(caught.value)


@pytest.mark.parametrize("make, error, words", [
    (lambda: netmgt.Counter(-1), ValueError,
     "Counter must be 0 to 4294967295"),
    (lambda: netmgt.Gauge(2**32), ValueError, "Gauge must be 0 to"),
    (lambda: netmgt.TimeTicks(2**32), ValueError, "TimeTicks must be 0 to"),
    (lambda: netmgt.UnixTime(-5), ValueError, "UnixTime must be 0 to"),
    (lambda: netmgt.Counter64(2**64), ValueError,
     "Counter64 must be 0 to 18446744073709551615"),
    (lambda: netmgt.Enumeration(2**31), ValueError, "Enumeration must be"),
    (lambda: netmgt.Counter(True), TypeError,
     "Counter takes an int, not bool"),
    (lambda: netmgt.Gauge(1.5), TypeError, "Gauge takes an int, not float"),
    (lambda: netmgt.Oid("1.3.x"), ValueError, "not an object identifier"),
    (lambda: netmgt.Oid(""), ValueError, "not an object identifier"),
    (lambda: netmgt.Oid([1, 3, 2**32]), ValueError, "arc 4294967296"),
    (lambda: netmgt.Oid([1, True]), TypeError, "not bool"),
    (lambda: netmgt.Oid(b"1.3"), TypeError, "dotted text or a sequence"),
])
def test_named_types_check_their_range(make, error, words):
    with pytest.raises(error) as caught:
        make()
    assert words in str(caught.value)


def test_oid_reads_dots_and_arcs_alike():
    assert netmgt.Oid(".1.3.6.1") == netmgt.Oid("1.3.6.1") == (1, 3, 6, 1)
    assert netmgt.Oid((1, 3, 6, 1)) == netmgt.Oid("1.3.6.1")
    assert str(netmgt.Oid([1, 3, 4294967295])) == "1.3.4294967295"
    assert repr(netmgt.Oid("1.3")) == "netmgt.Oid('1.3')"


@pytest.mark.parametrize("build, error, words", [
    (lambda: netmgt.Notification("h", True, "g", 1), TypeError,
     "agent is an int, not bool"),
    (lambda: netmgt.Notification("h", 2**31, "g", 1), ValueError,
     "agent 2147483648 is out of range"),
    (lambda: netmgt.Notification("h", 1, "g", 2**40), ValueError,
     "priority 1099511627776 is out of range"),
    (lambda: netmgt.Notification(None, 1, "g", 1), TypeError,
     "origin is a str"),
    (lambda: netmgt.Notification("h", 1, b"g", 1), TypeError,
     "group is a str, not bytes"),
    (lambda: netmgt.Notification("h\0x", 1, "g", 1), ValueError,
     "origin holds a NUL"),
    (lambda: netmgt.Notification("h", 1, "g", 1, [("x" * 128, 1)]),
     ValueError, "attribute 1: its name is longer than 127 bytes"),
    (lambda: netmgt.Notification("h", 1, "g", 1, [("a", 1), 7]), TypeError,
     "attribute 2 is not a (name, value) pair"),
    (lambda: netmgt.Notification("h", 1, "g", 1, "ab"), TypeError,
     "attributes are a mapping or a sequence of pairs"),
    (lambda: netmgt.Notification.of("1.3.6.1.6.3.1.1.5.3",
                                    [("1.3.6.1.2.1.2.2.1.1.x", 2)]),
     ValueError, "binding 1: '1.3.6.1.2.1.2.2.1.1.x' is not an object"),
    (lambda: netmgt.Notification.of("linkDown"), ValueError,
     "not an object identifier"),
])
def test_a_notification_python_cannot_build_names_the_culprit(
        build, error, words):
    with pytest.raises(error) as caught:
        build()
    assert words in str(caught.value)


def test_a_notification_cannot_be_changed():
    n = netmgt.Notification("h", 1, "g", 1, {"a": 1})
    with pytest.raises(AttributeError):
        n.agent = 2
    assert n.attributes == (("a", 1),)
    assert repr(n) == "netmgt.Notification('h', 1, 'g', 1, [('a', 1)])"
