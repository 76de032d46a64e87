"""A Python program of a library user: sends one trap with one integer
attribute, as send_trap.c does.

    send_trap.py DESTINATION ORIGIN

Run against an installed netmgt package and library."""

import sys

import netmgt

if len(sys.argv) != 3:
    sys.exit("usage: send_trap.py DESTINATION ORIGIN")
with netmgt.Session(sys.argv[1], config="") as session:
    session.send(netmgt.Notification(sys.argv[2], 7, "install", 1,
                                     {"answer": 42}), timeout=5)
