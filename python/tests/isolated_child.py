"""Run by test_errors.py inside isolated-net (a network namespace with
loopback only and a name server of its own on 127.0.0.1), so that name
look-ups and unreachable addresses never leave the machine.

    isolated_child.py resolve|unreachable|start

prints one JSON line: the class, code, errno and text of the error the
scenario ended with ("class": "none" when there was none)."""

import json
import selectors
import sys
import threading

import netmgt


def outcome(error, **more):
    record = {"class": "none", "code": 0, "errno": 0, "text": ""}
    if error is not None:
        record.update({"class": type(error).__name__, "code": int(error.code),
                       "errno": error.errno, "text": str(error)})
    record.update(more)
    return record


def notification():
    return netmgt.Notification("10.0.0.7", 100, "isolated", 2)


def resolve():
    try:
        netmgt.Session("no-such-host.invalid:162", config="",
                       lookup_timeout=5).close()
    except netmgt.Error as e:
        return outcome(e)
    return outcome(None)


def unreachable():
    # No route leads anywhere from this namespace but to loopback.
    try:
        with netmgt.Session("192.0.2.1:162", config="") as session:
            session.send(notification(), timeout=2)
    except netmgt.Error as e:
        return outcome(e)
    return outcome(None)


def start():
    # The name server takes the query and never answers: the look-up ends
    # at its time-out, and what was posted fails with its error.
    session = netmgt.Session.start("slow-name.invalid:162", config="",
                                   lookup_timeout=1)
    done = threading.Event()
    errors = []

    def finished(error):
        errors.append(error)
        done.set()

    try:
        session.post(notification(), finished, timeout=10)
        returned_before = not done.is_set() and session.next_ms() is not None
        with selectors.DefaultSelector() as selector:
            selector.register(session.fileno(), selectors.EVENT_READ)
            for _ in range(200):
                if done.is_set():
                    break
                ms = session.next_ms()
                selector.select(0.1 if ms is None else min(ms, 100) / 1000)
                session.process()
    finally:
        session.close()
    return outcome(errors[0] if errors else None,
                   returned_before_look_up=returned_before)


if __name__ == "__main__":
    scenarios = {"resolve": resolve, "unreachable": unreachable,
                 "start": start}
    print(json.dumps(scenarios[sys.argv[1]]()))
