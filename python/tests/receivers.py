"""Real receivers for the tests, on loopback ports they pick: net-snmp's
snmptrapd, logging to a file the test reads, and pysnmp 4.4's receiver
(tests/support/pysnmp_receiver.py under Debian's python3), reporting each
notification as a JSON line.  Every wait is bounded."""

import json
import os
import pathlib
import selectors
import shutil
import socket
import subprocess
import time

REPO = pathlib.Path(__file__).resolve().parents[2]
PYSNMP_RECEIVER = REPO / "tests" / "support" / "pysnmp_receiver.py"
SYSTEM_PYTHON3 = "/usr/bin/python3"


def snmptrapd_path():
    """snmptrapd's path (SNMPTRAPD, else found on PATH or in /usr/sbin)."""
    given = os.environ.get("SNMPTRAPD")
    if given:
        return given
    search = os.pathsep.join(
        [os.environ.get("PATH", ""), "/usr/sbin", "/sbin"]
    )
    return shutil.which("snmptrapd", path=search)


def free_udp_port():
    """A UDP port free on 127.0.0.1 just now."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout):
    """Polls predicate until it is true; False after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        if predicate():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.02)


def stop_process(process):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=5)


class Snmptrapd:
    """snmptrapd on 127.0.0.1 at a free port, with a configuration text of
    the test's, -n (no look-ups), -C (no other file) and the options given
    (such as -On); its log read as it grows."""

    def __init__(self, directory):
        self.dir = pathlib.Path(directory)
        self.port = None
        self.log_path = self.dir / "traps.log"
        self._process = None

    def start(self, config="authCommunity log public\n",
              options=("-On", "-m", "")):
        path = snmptrapd_path()
        assert path, "snmptrapd is not installed (Debian package snmptrapd)"
        # Not named snmptrapd.conf: snmptrapd rewrites that file in its
        # persistent directory when it stops.
        config_path = self.dir / "receiver.conf"
        config_path.write_text(config)
        self.port = free_udp_port()
        output = open(self.dir / "output.txt", "wb")
        with output:
            self._process = subprocess.Popen(
                [path, "-f", "-n", "-C", "-c", str(config_path),
                 "-Lf", str(self.log_path), *options,
                 f"udp:127.0.0.1:{self.port}"],
                env={"SNMP_PERSISTENT_DIR": str(self.dir)},
                stdin=subprocess.DEVNULL, stdout=output,
                stderr=subprocess.STDOUT,
            )
        assert self.wait_for("NET-SNMP version"), (
            "snmptrapd did not start: " + self.output()
        )
        return self

    @property
    def address(self):
        return f"127.0.0.1:{self.port}"

    def log(self):
        try:
            return self.log_path.read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def output(self):
        return (self.dir / "output.txt").read_text(errors="replace")

    def wait_for(self, text, timeout=10):
        """True once the log holds text; False after timeout seconds."""
        return wait_until(lambda: text in self.log(), timeout)

    def lines_with(self, text):
        return [line for line in self.log().splitlines() if text in line]

    def stop(self):
        stop_process(self._process)


class PysnmpReceiver:
    """pysnmp 4.4's notification receiver on 127.0.0.1, with the
    communities and SNMPv3 users given (pysnmp_receiver.py's settings)."""

    def __init__(self, directory):
        self.dir = pathlib.Path(directory)
        self.port = None
        self._process = None
        self._selector = None
        self._pending = b""
        self.notifications = []

    def start(self, communities=("public",), users=(), lifetime=110):
        settings = self.dir / "pysnmp.json"
        settings.write_text(
            json.dumps({"communities": list(communities),
                        "users": list(users)})
        )
        self._errors = open(self.dir / "pysnmp.err", "wb")
        self._process = subprocess.Popen(
            [SYSTEM_PYTHON3, str(PYSNMP_RECEIVER), "127.0.0.1",
             str(settings), str(lifetime)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=self._errors,
        )
        os.set_blocking(self._process.stdout.fileno(), False)
        self._selector = selectors.DefaultSelector()
        self._selector.register(self._process.stdout, selectors.EVENT_READ)
        line = self._line(20)
        assert line and line.startswith("ready "), (
            "pysnmp's receiver did not start (Debian package "
            f"python3-pysnmp4): {self.errors()}"
        )
        self.port = int(line.split()[1])
        return self

    @property
    def address(self):
        return f"127.0.0.1:{self.port}"

    def errors(self):
        return (self.dir / "pysnmp.err").read_text(errors="replace")

    def _line(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0 or not self._selector.select(left):
                return None
            chunk = self._process.stdout.read()
            if not chunk:
                return None
            self._pending += chunk
        line, self._pending = self._pending.split(b"\n", 1)
        return line.decode()

    def next(self, timeout=5):
        """The next notification it took, as its JSON record; None after
        timeout seconds."""
        deadline = time.monotonic() + timeout
        while True:
            line = self._line(max(0, deadline - time.monotonic()))
            if line is None:
                return None
            record = json.loads(line)
            if record["event"] == "notification":
                return record

    def stop(self):
        stop_process(self._process)
        if self._selector is not None:
            self._selector.close()
        if self._process is not None:
            self._process.stdout.close()
            self._errors.close()
