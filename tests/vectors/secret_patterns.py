#!/usr/bin/env python3
"""The secrets a probe looks for in memory, each masked (every byte XORed
with 0x5a) so that the probe never holds them plainly: a passphrase, its
master key Ku and its key localized to an engine, worked out with hashlib.

    secret_patterns.py HASH ENGINE_HEX NAME=TEXT...

Each line: "NAME=MASKED", then for a passphrase "NAME-ku=MASKED" and
"NAME-kul=MASKED" (the first 16 bytes of each: enough to find a copy)."""
import hashlib
import sys


def masked(data):
    return bytes(b ^ 0x5A for b in data).hex()


def main():
    hash_name, engine = sys.argv[1], bytes.fromhex(sys.argv[2])
    for arg in sys.argv[3:]:
        name, text = arg.split("=", 1)
        secret = text.encode()
        print("%s=%s" % (name, masked(secret)))
        if name.endswith("pass"):
            repeated = secret * (1048576 // len(secret) + 1)
            ku = hashlib.new(hash_name, repeated[:1048576]).digest()
            kul = hashlib.new(hash_name, ku + engine + ku).digest()
            print("%s-ku=%s" % (name, masked(ku[:16])))
            print("%s-kul=%s" % (name, masked(kul[:16])))


main()
