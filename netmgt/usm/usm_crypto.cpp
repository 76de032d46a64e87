#include "usm/usm_crypto.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

#include "usm/libcrypto.h"

namespace netmgt {

namespace {

constexpr size_t kPassphraseBytes = 1048576;  // RFC 3414 A.2.1
constexpr size_t kChunk = 4096;

// Indexed by AuthProtocol and by PrivProtocol.
constexpr size_t kDigestSizes[] = {20, 28, 32, 48, 64};
constexpr size_t kMacSizes[] = {12, 16, 24, 32, 48};
constexpr size_t kKeySizes[] = {0, 16, 24, 32, 24, 32};

// One extension step makes any localised key long enough for any AES key;
// only a key shorter than the AES key is extended, and it fits UsmKey twice.
static_assert(2 * kDigestSizes[0] >= kKeySizes[3]);
static_assert(2 * (kKeySizes[3] - 1) <= sizeof UsmKey{}.bytes);

Problem bad(const char* reason) { return failure(NETMGT_ERR_ARGUMENT, reason); }

const EVP_MD* hash_of(const LibCrypto& c, AuthProtocol protocol) {
    switch (protocol) {
        case AuthProtocol::sha1:
            return c.EVP_sha1();
        case AuthProtocol::sha224:
            return c.EVP_sha224();
        case AuthProtocol::sha256:
            return c.EVP_sha256();
        case AuthProtocol::sha384:
            return c.EVP_sha384();
        case AuthProtocol::sha512:
            return c.EVP_sha512();
    }
    return nullptr;
}

// One digest on the way.  A failed update is remembered and reported by
// hasher_finish, which always frees the context (and so clears its state).
struct Hasher {
    const LibCrypto* c;
    EVP_MD_CTX* ctx;
    bool failed;
};

Problem hasher_start(AuthProtocol protocol, Hasher* h) {
    Problem p = libcrypto(&h->c);
    if (!p.ok()) {
        return p;
    }
    h->failed = false;
    h->ctx = h->c->EVP_MD_CTX_new();
    if (h->ctx == nullptr) {
        return failure(NETMGT_ERR_CRYPTO, "libcrypto could not start a hash");
    }
    if (h->c->EVP_DigestInit_ex(h->ctx, hash_of(*h->c, protocol), nullptr) !=
        1) {
        h->c->EVP_MD_CTX_free(h->ctx);
        return failure(NETMGT_ERR_CRYPTO, "libcrypto could not start a hash");
    }
    return Problem{};
}

void hasher_add(Hasher* h, const void* bytes, size_t n) {
    if (!h->failed && h->c->EVP_DigestUpdate(h->ctx, bytes, n) != 1) {
        h->failed = true;
    }
}

Problem hasher_finish(Hasher* h, uint8_t* out) {
    bool ok = !h->failed && h->c->EVP_DigestFinal_ex(h->ctx, out, nullptr) == 1;
    h->c->EVP_MD_CTX_free(h->ctx);
    if (!ok) {
        return failure(NETMGT_ERR_CRYPTO, "libcrypto could not hash");
    }
    return Problem{};
}

// Kul || H(Kul): draft-blumenthal-aes-usm-04 3.1.2.1.
Problem extend_blumenthal(AuthProtocol protocol, UsmKey* key) {
    Hasher h;
    Problem p = hasher_start(protocol, &h);
    if (!p.ok()) {
        return p;
    }
    hasher_add(&h, key->bytes, key->len);
    p = hasher_finish(&h, key->bytes + key->len);
    if (p.ok()) {
        key->len *= 2;
    }
    return p;
}

// Kul || localize(password_to_key(Kul)): draft-reeder-snmpv3-usm-3desede
// 2.1, the localised key taken as a passphrase.
Problem extend_reeder(AuthProtocol protocol, const uint8_t* engine_id, size_t n,
                      UsmKey* key) {
    UsmKey ku;
    UsmKey kul;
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

Problem aes_cfb(int encrypt, PrivProtocol protocol, const UsmKey& key,
                uint32_t boots, uint32_t time, const uint8_t salt[8],
                const uint8_t* in, size_t n, uint8_t* out) {
    const size_t size = priv_key_size(protocol);
    if (size == 0) {
        return bad("no such privacy protocol");
    }
    if (key.len != size) {
        return bad("the key's length does not fit the privacy protocol");
    }
    if (n > INT_MAX) {
        return bad("too many bytes to encrypt");
    }
    const LibCrypto* c = nullptr;
    Problem p = libcrypto(&c);
    if (!p.ok()) {
        return p;
    }
    uint8_t iv[16];
    for (int i = 0; i < 4; i++) {
        iv[i] = static_cast<uint8_t>(boots >> (24 - 8 * i));
        iv[4 + i] = static_cast<uint8_t>(time >> (24 - 8 * i));
    }
    std::memcpy(iv + 8, salt, 8);
    // CFB runs the block cipher forward both ways: one key schedule serves
    // encryption and decryption.
    AES_KEY schedule;
    if (c->AES_set_encrypt_key(key.bytes, static_cast<int>(8 * size),
                               &schedule) != 0) {
        return failure(NETMGT_ERR_CRYPTO, "libcrypto failed in AES");
    }
    int used = 0;
    c->AES_cfb128_encrypt(in, out, n, &schedule, iv, &used,
                          encrypt != 0 ? AES_ENCRYPT : AES_DECRYPT);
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
        block_len = kChunk / n * n;
        for (size_t i = 0; i < block_len; i += n) {
            std::memcpy(chunk + i, pass, n);
        }
        block = chunk;
    }
    for (size_t done = 0; done < kPassphraseBytes; done += block_len) {
        hasher_add(&h, block, std::min(block_len, kPassphraseBytes - done));
    }
    wipe(chunk, sizeof chunk);
    p = hasher_finish(&h, ku->bytes);
    ku->len = size;
    if (!p.ok()) {
        wipe(ku, sizeof *ku);
    }
    return p;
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
    p = hasher_finish(&h, kul->bytes);
    kul->len = size;
    if (!p.ok()) {
        wipe(kul, sizeof *kul);
    }
    return p;
}

Problem localize_priv_key(AuthProtocol auth, PrivProtocol priv,
                          const UsmKey& priv_ku, const uint8_t* engine_id,
                          size_t n, UsmKey* key) {
    const size_t size = priv_key_size(priv);
    if (size == 0) {
        return bad("no such privacy protocol");
    }
    UsmKey built;
    Problem p = localize_key(auth, priv_ku, engine_id, n, &built);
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
    const LibCrypto* c = nullptr;
    Problem p = libcrypto(&c);
    if (!p.ok()) {
        return p;
    }
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    if (c->HMAC(hash_of(*c, protocol), kul.bytes, static_cast<int>(kul.len),
                msg, n, digest, &digest_len) == nullptr ||
        digest_len < size) {
        return failure(NETMGT_ERR_CRYPTO, "libcrypto failed in HMAC");
    }
    std::memcpy(out, digest, size);
    return Problem{};
}

Problem aes_cfb_encrypt(PrivProtocol protocol, const UsmKey& key,
                        uint32_t boots, uint32_t time, const uint8_t salt[8],
                        const uint8_t* in, size_t n, uint8_t* out) {
    return aes_cfb(1, protocol, key, boots, time, salt, in, n, out);
}

Problem aes_cfb_decrypt(PrivProtocol protocol, const UsmKey& key,
                        uint32_t boots, uint32_t time, const uint8_t salt[8],
                        const uint8_t* in, size_t n, uint8_t* out) {
    return aes_cfb(0, protocol, key, boots, time, salt, in, n, out);
}

}  // namespace netmgt
