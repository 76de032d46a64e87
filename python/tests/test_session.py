"""Sessions end to end: traps and informs to snmptrapd and to pysnmp's
receiver, SNMPv3 from settings alone, standard notifications, counters,
debug lines and the GIL."""

import logging
import selectors
import threading
import time

import pytest

import netmgt

AUTH_PASS = "py-auth-passphrase-1"
PRIV_PASS = "py-priv-passphrase-2"
V3_RECEIVER = (
    f"createUser netops SHA-256 {AUTH_PASS} AES {PRIV_PASS}\n"
    "authUser log netops priv\n"
)
V3_SETTINGS = {
    "version": "3",
    "user": "netops",
    "auth": f"SHA-256 {AUTH_PASS}",
    "priv": f"AES {PRIV_PASS}",
}
LINK_DOWN = "1.3.6.1.6.3.1.1.5.3"
IF_INDEX_2 = "1.3.6.1.2.1.2.2.1.1.2"
IF_ADMIN_STATUS_2 = "1.3.6.1.2.1.2.2.1.7.2"
IF_OPER_STATUS_2 = "1.3.6.1.2.1.2.2.1.8.2"


def link_down():
    return netmgt.Notification.of(LINK_DOWN, bindings=[
        (IF_INDEX_2, 2),
        (IF_ADMIN_STATUS_2, netmgt.Enumeration(1)),
        (IF_OPER_STATUS_2, netmgt.Enumeration(2)),
    ])


def seq_notification(group, seq):
    return netmgt.Notification("10.0.0.7", 100, group, 2, {"seq": seq})


def test_an_inform_is_acknowledged_by_snmptrapd(snmptrapd):
    daemon = snmptrapd()
    with netmgt.Session(daemon.address, config="", notify="inform",
                        retries=2, timeout=1) as session:
        session.send(seq_notification("acked", 1), timeout=10)
        # Acknowledged means logged already: no wait.
        assert daemon.lines_with('"acked"'), daemon.log()
        stats = session.stats()
    assert (stats.sent, stats.acknowledged, stats.failed) == (1, 1, 0)
    assert (stats.in_flight, stats.queued) == (0, 0)


def test_a_v3_authpriv_inform_with_settings_from_python_and_no_file(
        snmptrapd):
    daemon = snmptrapd(V3_RECEIVER)
    with netmgt.Session(daemon.address, config="", notify="inform",
                        timeout=1, retries=2, **V3_SETTINGS) as session:
        session.send(seq_notification("v3-from-python", 5), timeout=10)
    assert daemon.lines_with('"v3-from-python"'), daemon.log()


@pytest.mark.parametrize("version, pdu", [
    ("2c", "SNMPv2TrapPDU"),
    ("3", "SNMPv2TrapPDU"),
])
def test_link_down_as_sent_is_what_pysnmp_decodes(pysnmp, version, pdu):
    engine = "80001f8880aabbccdd01"
    users = [{"name": "netops", "auth": "SHA-256",
              "auth_passphrase": AUTH_PASS, "priv": "AES",
              "priv_passphrase": PRIV_PASS, "engine_id": engine}]
    receiver = pysnmp(users=users)
    settings = {"version": version}
    if version == "3":
        settings.update(V3_SETTINGS, engine_id="0x" + engine)
    with netmgt.Session(receiver.address, config="", **settings) as session:
        session.send(link_down())
    got = receiver.next()
    assert got is not None, receiver.errors()
    assert (got["version"], got["pdu"]) == (version, pdu)
    bindings = [(b["oid"], b["type"], b["value"]) for b in got["bindings"]]
    assert bindings[0][:2] == ("1.3.6.1.2.1.1.3.0", "TimeTicks")
    assert bindings[1:] == [
        ("1.3.6.1.6.3.1.1.4.1.0", "ObjectIdentifier", LINK_DOWN),
        (IF_INDEX_2, "Integer", "2"),
        (IF_ADMIN_STATUS_2, "Integer", "1"),
        (IF_OPER_STATUS_2, "Integer", "2"),
    ]


def test_link_down_at_snmptrapd_and_as_an_snmpv1_generic_trap(snmptrapd):
    daemon = snmptrapd()
    with netmgt.Session(daemon.address, config="") as session:
        session.send(link_down())
    assert daemon.wait_for(f".1.3.6.1.6.3.1.1.4.1.0 = OID: .{LINK_DOWN}")
    line = daemon.lines_with("OID: .1.3.6.1.6.3.1.1.5.3")[0]
    for want in (f".{IF_INDEX_2} = INTEGER: 2",
                 f".{IF_ADMIN_STATUS_2} = INTEGER: 1",
                 f".{IF_OPER_STATUS_2} = INTEGER: 2"):
        assert want in line
    v1 = snmptrapd(options=("-On", "-m", "", "-F",
                            "v1 generic %w specific %q enterprise %N\n"))
    with netmgt.Session(v1.address, config="", version="1") as session:
        session.send(link_down())
    assert v1.wait_for("v1 generic 2 specific 0"), v1.log()


def test_the_library_debug_lines_reach_the_netmgt_logger(catcher, caplog):
    community = "s3cret-community-9"
    with caplog.at_level(logging.DEBUG, logger="netmgt"):
        with netmgt.Session(catcher.address, config="", debug=2,
                            community=community) as session:
            session.send(seq_notification("logged", 1))
    lines = [r.getMessage() for r in caplog.records
             if r.name.startswith("netmgt")]
    assert any("logged" in line for line in lines), lines
    assert any(r.name == "netmgt.bytes" for r in caplog.records), lines
    assert all(community not in line for line in lines)
    assert all(community.encode().hex() not in line.replace(" ", "")
               for line in lines)


def test_debug_lines_are_asked_for_when_the_logger_wants_them(catcher, caplog):
    with caplog.at_level(logging.DEBUG, logger="netmgt"):
        with netmgt.Session(catcher.address, config="") as session:
            session.send(seq_notification("implied-debug", 1))
    assert any("implied-debug" in r.getMessage() for r in caplog.records)
    caplog.clear()
    with caplog.at_level(logging.INFO, logger="netmgt"):
        with netmgt.Session(catcher.address, config="") as session:
            session.send(seq_notification("quiet", 1))
    assert not caplog.records


def test_a_blocking_send_lets_other_threads_run(catcher):
    # An inform nobody answers keeps send() in the library for its whole
    # time-out; another thread counts meanwhile.
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(1)
            stop.wait(0.01)

    with netmgt.Session(catcher.address, config="", notify="inform",
                        timeout=0.3, retries=1) as session:
        counter = threading.Thread(target=tick)
        counter.start()
        ticks.clear()
        try:
            with pytest.raises(netmgt.Unacknowledged):
                session.send(seq_notification("unanswered", 1), timeout=5)
            during = len(ticks)
        finally:
            stop.set()
            counter.join(5)
    assert during >= 5


def test_callbacks_are_called_once_and_may_post_again(catcher):
    outcomes = []
    with netmgt.Session(catcher.address, config="") as session:
        def again(error):
            outcomes.append(("second", error))

        def first(error):
            outcomes.append(("first", error))
            session.post(seq_notification("again", 2), again)

        session.post(seq_notification("first", 1), first)
        for _ in range(100):
            if len(outcomes) == 2:
                break
            session.process()
            catcher.datagram(0.05)
    assert outcomes == [("first", None), ("second", None)]


def test_another_event_loop_drives_posts_by_fileno_and_next_ms(snmptrapd):
    daemon = snmptrapd()
    outcomes = []
    with netmgt.Session(daemon.address, config="", notify="inform",
                        timeout=1, retries=3) as session:
        for seq in range(20):
            session.post(seq_notification("selector", seq), outcomes.append)
        with selectors.DefaultSelector() as selector:
            selector.register(session.fileno(), selectors.EVENT_READ)
            deadline = time.monotonic() + 20
            while len(outcomes) < 20 and time.monotonic() < deadline:
                ms = session.next_ms()
                assert ms is not None, "pending, yet nothing due"
                selector.select(min(ms, 500) / 1000)
                session.process()
        assert session.next_ms() is None
    assert outcomes == [None] * 20


def test_close_fails_what_is_pending_and_a_closed_session_refuses(catcher):
    outcomes = []
    session = netmgt.Session(catcher.address, config="", notify="inform",
                             timeout=5)
    session.post(seq_notification("pending", 1), outcomes.append)
    session.close()
    assert len(outcomes) == 1 and isinstance(outcomes[0], netmgt.Closed)
    assert session.closed and repr(session) == "<netmgt.Session closed>"
    session.close()
    for call in (lambda: session.send(seq_notification("late", 1)),
                 lambda: session.post(seq_notification("late", 1), print),
                 session.fileno, session.next_ms, session.process,
                 session.stats):
        with pytest.raises(netmgt.Closed) as caught:
            call()
        assert caught.value.code == netmgt.ErrorCode.CLOSED


def test_close_from_a_callback_waits_for_process_to_return(catcher):
    session = netmgt.Session(catcher.address, config="")
    session.post(seq_notification("then-close", 1),
                 lambda error: session.close())
    for _ in range(100):
        if session.closed:
            break
        session.process()
        catcher.datagram(0.05)
    assert session.closed


def test_a_callback_cannot_send_and_wait(catcher):
    with netmgt.Session(catcher.address, config="") as session:
        def send_inside(error):
            session.send(seq_notification("inside", 2))

        session.post(seq_notification("outside", 1), send_inside)
        with pytest.raises(RuntimeError, match="post"):
            for _ in range(100):
                session.process()
                time.sleep(0.02)
    # The posted one left; the one sent inside did not.
    assert b"outside" in catcher.datagram()
    assert catcher.datagram(0.2) is None


def test_an_exception_in_a_callback_comes_out_of_process(catcher):
    with netmgt.Session(catcher.address, config="") as session:
        def fail(error):
            raise KeyError("from the callback")

        session.post(seq_notification("raises", 1), fail)
        with pytest.raises(KeyError, match="from the callback"):
            for _ in range(100):
                session.process()
                catcher.datagram(0.05)


def test_library_version_is_this_release():
    major, minor, patch = netmgt.library_version().split(".")
    assert (int(major), int(minor)) >= (1, 2)
    assert patch.isdigit()
