#!/usr/bin/python3
"""An SNMPv3 message checked and decrypted apart from the library's code:
BER read here, keys from hashlib (RFC 3414 A.2, RFC 7860), the digest from
Python's hmac module and AES-CFB128 from Cryptodome (RFC 3826; Debian's
python3-pycryptodome, so /usr/bin/python3).

Usage: usm_message.py MESSAGE_HEX AUTH_HASH AUTH_PASSPHRASE PRIV PRIV_PASSPHRASE
  AUTH_HASH: sha1, sha224, sha256, sha384 or sha512
  PRIV: aes128, aes192 or aes256 (keys extended as draft-blumenthal-aes-usm)

Prints one line per field: msgID, flags, engine ID, boots, time, user,
whether the digest is right, and the decrypted scoped PDU in hex."""
import hashlib
import hmac
import sys

from Cryptodome.Cipher import AES

MAC_SIZES = {"sha1": 12, "sha224": 16, "sha256": 24, "sha384": 32, "sha512": 48}
KEY_SIZES = {"aes128": 16, "aes192": 24, "aes256": 32}


def element(data, at):
    """(tag, content start, content end) of the element at 'at'."""
    tag = data[at]
    length = data[at + 1]
    start = at + 2
    if length & 0x80:
        n = length & 0x7F
        length = int.from_bytes(data[start:start + n], "big")
        start += n
    if start + length > len(data):
        raise ValueError("element runs past the data")
    return tag, start, start + length


def children(data, start, end):
    out = []
    while start < end:
        tag, s, e = element(data, start)
        out.append((tag, s, e))
        start = e
    return out


def ku(hash_name, passphrase):
    repeated = passphrase * (1048576 // len(passphrase) + 1)
    return hashlib.new(hash_name, repeated[:1048576]).digest()


def localize(hash_name, key, engine_id):
    return hashlib.new(hash_name, key + engine_id + key).digest()


def main():
    message = bytearray(bytes.fromhex(sys.argv[1]))
    auth, auth_pass = sys.argv[2], sys.argv[3].encode()
    priv, priv_pass = sys.argv[4], sys.argv[5].encode()
    _, s, e = element(message, 0)
    version, header, params, data = children(message, s, e)
    assert message[version[1]:version[2]] == b"\x03"
    msg_id, _, flags, model = children(message, header[1], header[2])
    assert message[model[1]:model[2]] == b"\x03"
    _, us, ue = element(message, params[1])
    engine, boots, time, user, auth_params, priv_params = children(message, us, ue)

    def value(f):
        return bytes(message[f[1]:f[2]])

    engine_id = value(engine)
    print("msgID", int.from_bytes(value(msg_id), "big"))
    print("flags", value(flags).hex())
    print("engine", engine_id.hex())
    print("boots", int.from_bytes(value(boots), "big"))
    print("time", int.from_bytes(value(time), "big"))
    print("user", value(user).decode())

    auth_key = localize(auth, ku(auth, auth_pass), engine_id)
    received = value(auth_params)
    message[auth_params[1]:auth_params[2]] = bytes(len(received))
    digest = hmac.new(auth_key, bytes(message), auth).digest()[:MAC_SIZES[auth]]
    print("digest", "right" if hmac.compare_digest(digest, received) else "wrong")

    priv_key = localize(auth, ku(auth, priv_pass), engine_id)
    while len(priv_key) < KEY_SIZES[priv]:
        priv_key += hashlib.new(auth, priv_key).digest()
    priv_key = priv_key[:KEY_SIZES[priv]]
    iv = value(boots).rjust(4, b"\0")[-4:] + value(time).rjust(4, b"\0")[-4:] + value(priv_params)
    plain = AES.new(priv_key, AES.MODE_CFB, iv=iv, segment_size=128).decrypt(value(data))
    print("scoped", plain.hex())


if __name__ == "__main__":
    main()
