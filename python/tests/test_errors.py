"""Each family of netmgt.Error, what it carries, and that no secret is in
any of them."""

import errno
import json
import os
import pickle
import subprocess
import sys
import traceback

import pytest

import netmgt

HERE = os.path.dirname(os.path.abspath(__file__))
SECRET = "Zq9-secret-never-shown"


def plain():
    return netmgt.Notification("10.0.0.7", 100, "errors", 2, {"seq": 1})


def test_error_families_are_caught_by_their_class(catcher):
    cases = [
        # what, the call, its class, its code, words of the library's text
        ("bad port", lambda: netmgt.Session("127.0.0.1:99999", config=""),
         netmgt.DestinationError, netmgt.ErrorCode.DESTINATION, "bad port"),
        ("empty destination", lambda: netmgt.Session("", config=""),
         netmgt.DestinationError, netmgt.ErrorCode.DESTINATION, "empty"),
        ("file missing",
         lambda: netmgt.Session("127.0.0.1", config="/nonexistent/a.conf"),
         netmgt.ConfigError, netmgt.ErrorCode.CONFIG, "/nonexistent/a.conf"),
        # A setting of the program's is an argument of the opening.
        ("bad notify",
         lambda: netmgt.Session("127.0.0.1", config="", notify="sometimes"),
         netmgt.ConfigError, netmgt.ErrorCode.ARGUMENT, "notify"),
        ("unknown keyword",
         lambda: netmgt.Session("127.0.0.1", config="", colour="red"),
         netmgt.ConfigError, netmgt.ErrorCode.ARGUMENT, '"colour"'),
        ("bad retries",
         lambda: netmgt.Session("127.0.0.1", config="", retries=-1),
         netmgt.ConfigError, netmgt.ErrorCode.ARGUMENT, "retries"),
    ]
    with netmgt.Session(catcher.address, config="") as session:
        cases += [
            ("value too long",
             lambda: session.send(netmgt.Notification(
                 "h", 1, "g", 1, {"a": 1, "big": b"x" * 70000})),
             netmgt.Refused, netmgt.ErrorCode.LENGTH, '"big"'),
            ("bad OID value",
             lambda: session.send(netmgt.Notification(
                 "h", 1, "g", 1, {"a": 1, "o": netmgt.Oid("3.1")})),
             netmgt.Refused, netmgt.ErrorCode.OBJECT_ID, '"o"'),
            ("negative agent",
             lambda: session.send(netmgt.Notification("h", -1, "g", 1)),
             netmgt.Refused, netmgt.ErrorCode.ARGUMENT, "-1"),
            ("sysUpTime.0 bound by the caller",
             lambda: session.send(netmgt.Notification.of(
                 "1.3.6.1.6.3.1.1.5.3", [("1.3.6.1.2.1.1.3.0", 1)])),
             netmgt.Refused, netmgt.ErrorCode.NAME, "1.3.6.1.2.1.1.3.0"),
        ]
        unanswered = netmgt.Session(catcher.address, config="",
                                    notify="inform", timeout=0.2, retries=0)
        cases.append(
            ("inform unanswered", lambda: unanswered.send(plain(), timeout=5),
             netmgt.Unacknowledged, netmgt.ErrorCode.UNACKNOWLEDGED,
             catcher.address))
        closed = netmgt.Session(catcher.address, config="")
        closed.close()
        cases.append(("closed", lambda: closed.send(plain()), netmgt.Closed,
                      netmgt.ErrorCode.CLOSED, "closed"))
        try:
            for what, call, family, code, words in cases:
                with pytest.raises(family) as caught:
                    call()
                e = caught.value
                assert isinstance(e, netmgt.Error), what
                assert e.code == code, (what, repr(e))
                assert words in str(e), (what, str(e))
                assert "\n" not in str(e), what
        finally:
            unanswered.close()


def test_a_refusal_names_the_attribute_by_position(catcher):
    with netmgt.Session(catcher.address, config="") as session:
        with pytest.raises(netmgt.Refused) as caught:
            session.send(netmgt.Notification(
                "h", 1, "g", 1,
                [("a", 1), ("b", 2), ("bad", netmgt.Oid("1"))]))
    assert caught.value.attribute == 3
    assert caught.value.errno == 0
    assert isinstance(caught.value, ValueError)


def test_an_error_keeps_its_fields_through_pickle_and_repr():
    e = netmgt.Unacknowledged("no answer", 14, 0, 0)
    again = pickle.loads(pickle.dumps(e))
    assert type(again) is netmgt.Unacknowledged
    assert (str(again), again.code, again.attribute, again.errno) == (
        "no answer", netmgt.ErrorCode.UNACKNOWLEDGED, 0, 0)
    assert repr(e) == ("Unacknowledged('no answer', code=14, attribute=0, "
                       "errno=0)")
    assert issubclass(netmgt.Unacknowledged, netmgt.DeliveryError)
    assert issubclass(netmgt.DestinationError, netmgt.ConfigError)


def every_text_of(e):
    return [str(e), repr(e), repr(e.args),
            "".join(traceback.format_exception(e))]


@pytest.mark.parametrize("settings", [
    {"auth": f"SHA-999 {SECRET}", "version": "3", "user": "u"},
    {"priv": f"AES {SECRET}", "version": "3", "user": "u"},
    {"auth": f"SHA-256 {SECRET}", "priv": f"DES {SECRET}",
     "version": "3", "user": "u"},
    {"community": SECRET * 20},
    {"community": SECRET, "notify": f"inform {SECRET}"},
    {"community": SECRET, "retries": True},
    {"community": SECRET, "timeout": [SECRET]},
    {"community": SECRET + "\0"},
])
def test_no_secret_is_in_an_error_about_settings(settings):
    with pytest.raises((netmgt.Error, TypeError, ValueError)) as caught:
        netmgt.Session("127.0.0.1:162", config="", **settings)
    for text in every_text_of(caught.value):
        assert SECRET not in text


def test_no_secret_is_in_a_destination_error():
    with pytest.raises(netmgt.DestinationError) as caught:
        netmgt.Session(f"snmp://{SECRET}@127.0.0.1:99999", config="")
    for text in every_text_of(caught.value):
        assert SECRET not in text


def test_the_callers_settings_are_not_kept(catcher):
    settings = {"community": SECRET}
    with netmgt.Session(catcher.address, config="", **settings) as session:
        assert SECRET not in repr(vars(session))
    assert settings == {"community": SECRET}


def test_a_full_queue_is_refused_at_once(catcher):
    outcomes = []
    posted = 0
    n = plain()
    session = netmgt.Session(catcher.address, config="", notify="inform",
                             timeout=30)
    try:
        with pytest.raises(netmgt.QueueFull):
            # 64 in flight, 10,000 waiting: the queue fills first.
            for _ in range(10100):
                session.post(n, outcomes.append)
                posted += 1
        assert 10000 <= posted < 10100
        assert outcomes == []
    finally:
        session.close()
    # Each callback called once, with why it was not delivered.
    assert len(outcomes) == posted
    assert all(isinstance(o, (netmgt.Closed, netmgt.Unacknowledged))
               for o in outcomes)


def test_a_session_used_after_fork_says_so(catcher):
    session = netmgt.Session(catcher.address, config="")
    read_end, write_end = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            session.send(plain())
            outcome = "sent"
        except netmgt.Error as e:
            outcome = type(e).__name__
        os.write(write_end, outcome.encode())
        os._exit(0)
    os.close(write_end)
    try:
        with os.fdopen(read_end, "rb") as pipe:
            outcome = pipe.read().decode()
        os.waitpid(child, 0)
        assert outcome == "WrongProcess"
        session.send(plain())
    finally:
        session.close()


def isolated(*arguments):
    """Runs isolated_child.py in a network of its own (loopback only, no
    name server but one of isolated-net's); its JSON outcome."""
    tool = os.environ.get("ISOLATED_NET")
    assert tool, "ISOLATED_NET names no isolated-net (the build's tests/)"
    run = subprocess.run(
        [tool, *arguments[:-1], "--", sys.executable,
         os.path.join(HERE, "isolated_child.py"), arguments[-1]],
        capture_output=True, timeout=60, text=True,
    )
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


def test_a_name_that_does_not_resolve_is_a_resolve_error():
    outcome = isolated("resolve")
    assert outcome["class"] == "ResolveError", outcome
    assert outcome["code"] == netmgt.ErrorCode.RESOLVE
    assert "no-such-host.invalid" in outcome["text"]


def test_a_datagram_that_cannot_leave_is_a_delivery_error():
    outcome = isolated("unreachable")
    assert outcome["class"] == "DeliveryError", outcome
    assert outcome["errno"] == errno.ENETUNREACH


def test_a_started_session_fails_its_posts_with_the_look_ups_error():
    outcome = isolated("--silent-dns", "start")
    assert outcome["returned_before_look_up"] is True
    assert outcome["class"] == "ResolveError", outcome
