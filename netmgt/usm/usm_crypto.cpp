/*
 * Derives USM keys from passphrases and uses them to authenticate and encrypt messages through
 * Nettle. A key goes from password_to_key (Ku) to localize_key (Kul) for auth_mac, or through
 * localize_priv_key, which lengthens or cuts it, for AES. Protocol values index the size tables,
 * and a size of 0 stands for an unknown protocol, so the size is checked before a hash or cipher
 * is picked. Nothing but the library table outlives a call.
 */
#include "usm/usm_crypto.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "netmgt.h"
#include "usm/nettle_library.h"

namespace netmgt {

namespace {

constexpr size_t kPassphraseBytes = 1048576;  // RFC 3414 A.2.1
constexpr size_t kChunk = 4096;

// Indexed by AuthProtocol and by PrivProtocol.
constexpr size_t kDigestSizes[] = {20, 28, 32, 48, 64};
constexpr size_t kMacSizes[] = {12, 16, 24, 32, 48};
// A protocol of value 0 has size 0 and is refused like one past the end. The sizes 24 and 32 occur
// twice: protocols may share an AES size and differ in how localize_priv_key extends a short key.
constexpr size_t kKeySizes[] = {0, 16, 24, 32, 24, 32};

// One extension step makes any localised key long enough for any AES key;
// only a key shorter than the AES key is extended, and it fits UsmKey twice.
static_assert(2 * kDigestSizes[0] >= kKeySizes[3]);
// A key that needs extending has at most 31 bytes, so two of them take 62 of the 64. With the
// digests above, the cases that arise are 20 + 20 = 40 and 28 + 28 = 56.
static_assert(2 * (kKeySizes[3] - 1) <= sizeof UsmKey{}.bytes);

Problem bad(const char* reason) { return failure(NETMGT_ERR_ARGUMENT, reason); }

// Gives null for any other protocol; callers refuse those by their size of 0 before they come
// here, so they use the result unchecked.
const nettle_hash* hash_of(const NettleLibrary& n, AuthProtocol protocol) {
    switch (protocol) {
        case AuthProtocol::sha1:
            return n.nettle_sha1;
        case AuthProtocol::sha224:
            return n.nettle_sha224;
        case AuthProtocol::sha256:
            return n.nettle_sha256;
        case AuthProtocol::sha384:
            return n.nettle_sha384;
        case AuthProtocol::sha512:
            return n.nettle_sha512;
    }
    return nullptr;
}

const nettle_cipher* aes_of(const NettleLibrary& n, size_t key_size) {
    switch (key_size) {
        case 16:
            return n.nettle_aes128;
        case 24:
            return n.nettle_aes192;
        case 32:
            return n.nettle_aes256;
    }
    return nullptr;
}

// One digest on the way, its state on the caller's stack; hasher_finish
// wipes the state.  The caller has checked the protocol.
struct Hasher {
    // Set by hasher_start, which must have succeeded before hasher_add or hasher_finish is called,
    // as both go through this pointer.
    const nettle_hash* hash;
    HashContext state;
};

Problem hasher_start(AuthProtocol protocol, Hasher* h) {
    const NettleLibrary* n = nullptr;
    Problem p = nettle_library(&n);
    if (!p.ok()) {
        return p;
    }
    h->hash = hash_of(*n, protocol);
    h->hash->init(&h->state);
    return Problem{};
}

void hasher_add(Hasher* h, const void* bytes, size_t n) {
    h->hash->update(&h->state, n, static_cast<const uint8_t*>(bytes));
}

void hasher_finish(Hasher* h, uint8_t* out) {
    h->hash->digest(&h->state, h->hash->digest_size, out);
    wipe(&h->state, sizeof h->state);
}

// Kul || H(Kul): draft-blumenthal-aes-usm-04 3.1.2.1.
Problem extend_blumenthal(AuthProtocol protocol, UsmKey* key) {
    Hasher h;
    Problem p = hasher_start(protocol, &h);
    if (!p.ok()) {
        return p;
    }
    hasher_add(&h, key->bytes, key->len);
    // The digest is written right behind the bytes it was computed from, so input and output do
    // not overlap. The key is exactly one digest long here, which is why doubling len below counts
    // the new bytes correctly.
    hasher_finish(&h, key->bytes + key->len);
    key->len *= 2;
    return Problem{};
}

// Kul || localize(password_to_key(Kul)): draft-reeder-snmpv3-usm-3desede
// 2.1, the localised key taken as a passphrase.
Problem extend_reeder(AuthProtocol protocol, const uint8_t* engine_id, size_t n,
                      UsmKey* key) {
    UsmKey ku;
    UsmKey kul;
    // This hashes another 1 MiB, so extending a key this way costs as much as deriving one from a
    // passphrase.
    Problem p = password_to_key(protocol, key->bytes, key->len, &ku);
    if (p.ok()) {
        p = localize_key(protocol, ku, engine_id, n, &kul);
    }
    if (p.ok()) {
        std::memcpy(key->bytes + key->len, kul.bytes, kul.len);
        key->len += kul.len;
    }
    wipe(&ku, sizeof ku);
    wipe(&kul, sizeof kul);
    return p;
}

Problem aes_cfb(bool encrypt, PrivProtocol protocol, const UsmKey& key,
                uint32_t boots, uint32_t time, const uint8_t salt[8],
                const uint8_t* in, size_t n, uint8_t* out) {
    const size_t size = priv_key_size(protocol);
    if (size == 0) {
        return bad("no such privacy protocol");
    }
    // The length must match exactly: set_encrypt_key gets no length and reads as many bytes as the
    // cipher's key has.
    if (key.len != size) {
        return bad("the key's length does not fit the privacy protocol");
    }
    const NettleLibrary* lib = nullptr;
    Problem p = nettle_library(&lib);
    if (!p.ok()) {
        return p;
    }
    // Boots 1 and time 258, for example, give 00 00 00 01 00 00 01 02, followed by the 8 bytes of
    // salt. Shifting keeps the order the same on any host.
    uint8_t iv[16];
    for (int i = 0; i < 4; i++) {
        iv[i] = static_cast<uint8_t>(boots >> (24 - 8 * i));
        iv[4 + i] = static_cast<uint8_t>(time >> (24 - 8 * i));
    }
    std::memcpy(iv + 8, salt, 8);
    // CFB runs the block cipher forward both ways: the encryption key
    // schedule serves decryption too.
    const nettle_cipher* aes = aes_of(*lib, size);
    AesContext schedule;
    aes->set_encrypt_key(&schedule, key.bytes);
    const auto cfb =
        encrypt ? lib->nettle_cfb_encrypt : lib->nettle_cfb_decrypt;
    // CFB needs no padding: n may be any length, and the output is as long as the input. Nettle
    // updates iv as it goes, which is harmless on this local copy.
    cfb(&schedule, aes->encrypt, aes->block_size, iv, n, out, in);
    wipe(&schedule, sizeof schedule);
    return Problem{};
}

}  // namespace

size_t auth_digest_size(AuthProtocol protocol) {
    const auto i = static_cast<size_t>(protocol);
    return i < std::size(kDigestSizes) ? kDigestSizes[i] : 0;
}

size_t auth_mac_size(AuthProtocol protocol) {
    const auto i = static_cast<size_t>(protocol);
    return i < std::size(kMacSizes) ? kMacSizes[i] : 0;
}

size_t priv_key_size(PrivProtocol protocol) {
    const auto i = static_cast<size_t>(protocol);
    return i < std::size(kKeySizes) ? kKeySizes[i] : 0;
}

Problem password_to_key(AuthProtocol protocol, const uint8_t* pass, size_t n,
                        UsmKey* ku) {
    const size_t size = auth_digest_size(protocol);
    if (size == 0) {
        return bad("no such authentication protocol");
    }
    // A zero n would also divide by zero below.
    if (n == 0) {
        return bad("empty passphrase");
    }
    Hasher h;
    Problem p = hasher_start(protocol, &h);
    if (!p.ok()) {
        return p;
    }
    // The hash takes the repeated passphrase a chunk at a time; a chunk
    // holds whole copies, so that each continues where the last one ended.
    uint8_t chunk[kChunk];
    const uint8_t* block = pass;
    size_t block_len = n;
    if (n <= kChunk) {
        // A passphrase of 10 bytes gives 4096 / 10 * 10 = 4090 bytes, or 409 copies. One longer
        // than 4096 bytes is not copied at all: pass itself is then the block.
        block_len = kChunk / n * n;
        for (size_t i = 0; i < block_len; i += n) {
            std::memcpy(chunk + i, pass, n);
        }
        block = chunk;
    }
    // The last block is cut so that the hash sees exactly 1048576 bytes: 256 blocks of 4090 make
    // 1047040, and the 257th adds the remaining 1536.
    for (size_t done = 0; done < kPassphraseBytes; done += block_len) {
        hasher_add(&h, block, std::min(block_len, kPassphraseBytes - done));
    }
    wipe(chunk, sizeof chunk);
    hasher_finish(&h, ku->bytes);
    ku->len = size;
    return Problem{};
}

Problem localize_key(AuthProtocol protocol, const UsmKey& ku,
                     const uint8_t* engine_id, size_t n, UsmKey* kul) {
    const size_t size = auth_digest_size(protocol);
    if (size == 0) {
        return bad("no such authentication protocol");
    }
    if (ku.len != size) {
        return bad("the key's length does not fit the authentication protocol");
    }
    Hasher h;
    Problem p = hasher_start(protocol, &h);
    if (!p.ok()) {
        return p;
    }
    // kul may be ku itself: it is written only once ku has been read.
    hasher_add(&h, ku.bytes, size);
    hasher_add(&h, engine_id, n);
    hasher_add(&h, ku.bytes, size);
    hasher_finish(&h, kul->bytes);
    kul->len = size;
    return Problem{};
}

Problem localize_priv_key(AuthProtocol auth, PrivProtocol priv,
                          const UsmKey& priv_ku, const uint8_t* engine_id,
                          size_t n, UsmKey* key) {
    const size_t size = priv_key_size(priv);
    if (size == 0) {
        return bad("no such privacy protocol");
    }
    // Built apart from *key, so a failure leaves the caller's key as it was, and key may be
    // priv_ku itself.
    UsmKey built;
    Problem p = localize_key(auth, priv_ku, engine_id, n, &built);
    // SHA-256 with AES-128 needs no extension: its 32 bytes are just cut to 16. SHA-1 with AES-256
    // starts from 20 bytes, is extended to 40 and then cut to 32.
    if (p.ok() && built.len < size) {
        if (priv == PrivProtocol::aes192_c || priv == PrivProtocol::aes256_c) {
            p = extend_reeder(auth, engine_id, n, &built);
        } else {
            p = extend_blumenthal(auth, &built);
        }
    }
    if (p.ok()) {
        std::memcpy(key->bytes, built.bytes, size);
        key->len = size;
    }
    wipe(&built, sizeof built);
    return p;
}

Problem auth_mac(AuthProtocol protocol, const UsmKey& kul, const uint8_t* msg,
                 size_t n, uint8_t* out) {
    const size_t size = auth_mac_size(protocol);
    if (size == 0) {
        return bad("no such authentication protocol");
    }
    if (kul.len > sizeof kul.bytes) {
        return bad("the key is longer than 64 bytes");
    }
    const NettleLibrary* lib = nullptr;
    Problem p = nettle_library(&lib);
    if (!p.ok()) {
        return p;
    }
    // Nettle's HMAC keeps the inner and outer keyed states beside the
    // running one, and cuts the digest to the length asked for.
    const nettle_hash* hash = hash_of(*lib, protocol);
    struct {
        HashContext outer;
        HashContext inner;
        HashContext state;
    } hmac;
    lib->nettle_hmac_set_key(&hmac.outer, &hmac.inner, &hmac.state, hash,
                             kul.len, kul.bytes);
    lib->nettle_hmac_update(&hmac.state, hash, n, msg);
    // With SHA-256, for example, size is 24, so out receives the first 24 of the digest's 32
    // bytes.
    lib->nettle_hmac_digest(&hmac.outer, &hmac.inner, &hmac.state, hash, size,
                            out);
    // The inner and outer states are derived from the key and would serve to compute further MACs,
    // so they are wiped with the running one.
    wipe(&hmac, sizeof hmac);
    return Problem{};
}

Problem aes_cfb_encrypt(PrivProtocol protocol, const UsmKey& key,
                        uint32_t boots, uint32_t time, const uint8_t salt[8],
                        const uint8_t* in, size_t n, uint8_t* out) {
    return aes_cfb(true, protocol, key, boots, time, salt, in, n, out);
}

Problem aes_cfb_decrypt(PrivProtocol protocol, const UsmKey& key,
                        uint32_t boots, uint32_t time, const uint8_t salt[8],
                        const uint8_t* in, size_t n, uint8_t* out) {
    return aes_cfb(false, protocol, key, boots, time, salt, in, n, out);
}

}  // namespace netmgt
