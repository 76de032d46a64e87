// The cryptography of SNMPv3's User-based Security Model: keys from
// passphrases and their localisation to an engine (RFC 3414, with SHA-2 as
// RFC 7860 has it), HMAC authentication (RFC 3414, RFC 7860) and AES in
// CFB-128 mode (RFC 3826 and its 192 and 256-bit variants).  Every function
// that can fail returns a Problem: NETMGT_ERR_CRYPTO when Nettle
// (libnettle.so.8) cannot be loaded, NETMGT_ERR_ARGUMENT when a protocol or
// key length does not fit.  Keys and passphrases held on the way, and the
// hash and cipher states, are wiped before returning.
#ifndef NETMGT_USM_CRYPTO_H
#define NETMGT_USM_CRYPTO_H

#include <cstddef>
#include <cstdint>

#include "base/problem.h"
#include "base/secret_memory.h"
#include "usm/usm_protocols.h"

namespace netmgt {

// The hash's digest: 20, 28, 32, 48 or 64 bytes; 0 for no such protocol.
size_t auth_digest_size(AuthProtocol protocol);

// The authentication parameter a message carries: 12 (HMAC-SHA-96), 16, 24,
// 32 or 48 bytes; 0 for no such protocol.
size_t auth_mac_size(AuthProtocol protocol);

// The AES key: 16, 24 or 32 bytes; 0 for none.
size_t priv_key_size(PrivProtocol protocol);

struct UsmKey {
    uint8_t bytes[64];
    size_t len;
};

// Ku: the hash of 1 MiB of the passphrase repeated (RFC 3414 A.2).  An empty
// passphrase is refused; a short one is the caller's to refuse.
Problem password_to_key(AuthProtocol protocol, const uint8_t* pass, size_t n,
                        UsmKey* ku);

// Kul = H(Ku || engineID || Ku); ku must be a key of that hash.
Problem localize_key(AuthProtocol protocol, const UsmKey& ku,
                     const uint8_t* engine_id, size_t n, UsmKey* kul);

// The AES key for the engine: the privacy Ku localised under the
// authentication hash, extended as the privacy protocol says where the
// digest is shorter than the key, and cut to priv_key_size.
Problem localize_priv_key(AuthProtocol auth, PrivProtocol priv,
                          const UsmKey& priv_ku, const uint8_t* engine_id,
                          size_t n, UsmKey* key);

// HMAC of the n bytes of msg under kul, cut to auth_mac_size bytes at out.
// kul may be of any length up to 64 bytes.
Problem auth_mac(AuthProtocol protocol, const UsmKey& kul, const uint8_t* msg,
                 size_t n, uint8_t* out);

// AES-CFB128 with the IV engineBoots || engineTime (network order) || salt
// (RFC 3826 3.1.2.1).  key holds priv_key_size(protocol) bytes; out has
// room for n bytes and may be in itself.
Problem aes_cfb_encrypt(PrivProtocol protocol, const UsmKey& key,
                        uint32_t boots, uint32_t time, const uint8_t salt[8],
                        const uint8_t* in, size_t n, uint8_t* out);
Problem aes_cfb_decrypt(PrivProtocol protocol, const UsmKey& key,
                        uint32_t boots, uint32_t time, const uint8_t salt[8],
                        const uint8_t* in, size_t n, uint8_t* out);

}  // namespace netmgt

#endif
