"""The cost of one SNMPv2c trap when one Python program sends many: a
netmgt session (Session.send in a loop) against pysnmp 4.4's
sendNotification loop, the same trap to the same sink.

    python_loop.py PORT COUNT CHUNK ENTERPRISE

Run with Debian's python3 (python3-pysnmp4), netmgt importable (PYTHONPATH)
and NETMGT_LIBRARY naming the library to measure.  Each sender sends COUNT
traps to 127.0.0.1:PORT in chunks of CHUNK; they take turns chunk by chunk,
after one chunk each that is not counted.  For each, one line:

    NAME WALL_NS CPU_NS MEAN_WALL_NS SIZE

the median over the chunks of the wall time and of the thread's CPU time
per trap, the mean wall time over all of them, and the size of its
datagram, learned from its first trap, sent to a socket of this program's
own.
"""

import socket
import statistics
import struct
import sys
import time

import netmgt
from pysnmp import hlapi


class Sender:
    def __init__(self, name, make):
        self.name = name
        self.make = make
        self.send_one = None
        self.wall_ns = []
        self.cpu_ns = []
        self.total_wall_ns = 0
        self.sent = 0
        self.size = 0

    def aim(self, port):
        self.send_one = self.make(port)

    def chunk(self, count, counted):
        wall = time.perf_counter_ns()
        cpu = time.thread_time_ns()
        send_one = self.send_one
        for _ in range(count):
            send_one()
        cpu = time.thread_time_ns() - cpu
        wall = time.perf_counter_ns() - wall
        if counted:
            self.wall_ns.append(wall / count)
            self.cpu_ns.append(cpu / count)
            self.total_wall_ns += wall
            self.sent += count


def netmgt_sender(port):
    session = netmgt.Session(f"127.0.0.1:{port}", config="",
                             community="public")
    # The trap of the C loop (bench_notification.h).
    trap = netmgt.Notification("host7", 100, "grp", netmgt.Priority.LOW,
                               [("count", 3), ("note", "disk almost full"),
                                ("ratio", 0.93)])

    def send_one():
        session.send(trap, 5)

    return send_one


def pysnmp_sender(enterprise):
    def make(port):
        engine = hlapi.SnmpEngine()
        community = hlapi.CommunityData("public", mpModel=1)
        target = hlapi.UdpTransportTarget(("127.0.0.1", port))
        context = hlapi.ContextData()
        e = enterprise
        trap = hlapi.NotificationType(
            hlapi.ObjectIdentity(f"{e}.0.100")).addVarBinds(
            (f"{e}.1.1.0", hlapi.OctetString("host7")),
            (f"{e}.1.2.0", hlapi.OctetString("grp")),
            (f"{e}.1.3.0", hlapi.Integer32(1)),
            (f"{e}.2.1.5.5.99.111.117.110.116", hlapi.Integer32(3)),
            (f"{e}.2.1.9.4.110.111.116.101",
             hlapi.OctetString("disk almost full")),
            # A float as net-snmp sends one: Opaque holding the BER
            # encoding of an IEEE 754 single.
            (f"{e}.2.1.7.5.114.97.116.105.111",
             hlapi.Opaque(b"\x9f\x78\x04" + struct.pack(">f", 0.93))),
        )

        def send_one():
            error, _, _, _ = next(hlapi.sendNotification(
                engine, community, target, context, "trap", trap))
            if error:
                raise RuntimeError(f"pysnmp: {error}")

        return send_one

    return make


def learn_size(sender):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        s.settimeout(10)
        sender.aim(s.getsockname()[1])
        sender.send_one()
        sender.size = len(s.recv(65536))


def main():
    if len(sys.argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    port, count, chunk = (int(a) for a in sys.argv[1:4])
    senders = [Sender("python-netmgt", netmgt_sender),
               Sender("pysnmp", pysnmp_sender(sys.argv[4]))]
    for sender in senders:
        learn_size(sender)
        sender.aim(port)
        sender.chunk(chunk, counted=False)
    rounds = max(1, count // chunk)
    for r in range(rounds):
        for i in range(len(senders)):
            senders[(r + i) % len(senders)].chunk(chunk, counted=True)
    for s in senders:
        print(f"{s.name} {statistics.median(s.wall_ns):.0f} "
              f"{statistics.median(s.cpu_ns):.0f} "
              f"{s.total_wall_ns / s.sent:.0f} {s.size}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
