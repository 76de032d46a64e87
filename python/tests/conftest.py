"""Fixtures of the netmgt tests: receivers started on loopback ports the
test picks and stopped when it ends, and a plain UDP socket that catches
datagrams."""

import socket

import pytest

import receivers


def _receivers(tmp_path, kind):
    """A factory fixture's body: start(...) starts a receiver of kind in a
    directory of its own; each is stopped when the test ends."""
    started = []

    def start(*args, **kwargs):
        directory = tmp_path / f"{kind.__name__}-{len(started)}"
        directory.mkdir()
        receiver = kind(directory)
        started.append(receiver)
        return receiver.start(*args, **kwargs)

    yield start
    for receiver in started:
        receiver.stop()


@pytest.fixture
def snmptrapd(tmp_path):
    """snmptrapd(config=..., options=...) starts one (receivers.Snmptrapd)."""
    yield from _receivers(tmp_path, receivers.Snmptrapd)


@pytest.fixture
def pysnmp(tmp_path):
    """pysnmp(communities=..., users=...) starts one
    (receivers.PysnmpReceiver)."""
    yield from _receivers(tmp_path, receivers.PysnmpReceiver)


class Catcher:
    """A UDP socket on 127.0.0.1 that takes datagrams and never answers."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 0))
        self.address = "127.0.0.1:%d" % self.socket.getsockname()[1]

    def datagram(self, timeout=5):
        """The next datagram; None after timeout seconds."""
        self.socket.settimeout(timeout)
        try:
            return self.socket.recv(65536)
        except socket.timeout:
            return None


@pytest.fixture
def catcher():
    """A Catcher, closed when the test ends."""
    c = Catcher()
    yield c
    c.socket.close()
