#!/usr/bin/env python3
"""SNMPv3 USM keys worked out with hashlib alone, apart from Nettle and the
library's code: the table in tests/usm_crypto_test.cpp is this output.

Ku is the hash of 1 MiB of the repeated passphrase (RFC 3414 A.2, RFC 7860
for SHA-2) and Kul = H(Ku || engineID || Ku).  A privacy key shorter than
the AES key is extended by one step: Kul || H(Kul) for AES-192 and AES-256
(draft-blumenthal-aes-usm-04), Kul || Kul(Ku(Kul)) for AES-192-C and
AES-256-C (draft-reeder-snmpv3-usm-3desede).

Each line: what, hash, case, key in hex."""
import hashlib

ENGINE_ID = bytes.fromhex("000000000000000000000002")  # RFC 3414 A.3
HASHES = ["sha1", "sha224", "sha256", "sha384", "sha512"]
PRIV_SIZES = {"aes128": 16, "aes192": 24, "aes256": 32,
              "aes192_c": 24, "aes256_c": 32}


def ku(hash_name, passphrase):
    repeated = passphrase * (1048576 // len(passphrase) + 1)
    return hashlib.new(hash_name, repeated[:1048576]).digest()


def kul(hash_name, key, engine_id=ENGINE_ID):
    return hashlib.new(hash_name, key + engine_id + key).digest()


def priv_key(hash_name, priv, passphrase):
    key = kul(hash_name, ku(hash_name, passphrase))
    size = PRIV_SIZES[priv]
    if len(key) < size:
        if priv.endswith("_c"):
            key += kul(hash_name, ku(hash_name, key))
        else:
            key += hashlib.new(hash_name, key).digest()
    return key[:size]


def pattern(n):
    """n bytes 0, 1, ... 250, 0, 1, ...: a period that no chunk size shares."""
    return bytes(i % 251 for i in range(n))


def main():
    for h in HASHES:
        print("ku", h, "maplesyrup", ku(h, b"maplesyrup").hex())
        print("kul", h, "maplesyrup", kul(h, ku(h, b"maplesyrup")).hex())
    for n in (1, 3, 4095, 4096, 4097, 10000):
        print("ku", "sha256", "pattern%d" % n, ku("sha256", pattern(n)).hex())
    for h in ("sha1", "sha224", "sha256"):
        for priv in PRIV_SIZES:
            print("priv", h, priv, priv_key(h, priv, b"maplesyrup").hex())


main()
