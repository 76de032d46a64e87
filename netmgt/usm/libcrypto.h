// OpenSSL's libcrypto, loaded on first use: a trap without SNMPv3 security
// maps nothing besides libc, and libnetmgt.so does not name libcrypto among
// its needed libraries.  The OpenSSL headers serve for the prototypes only.
#ifndef NETMGT_LIBCRYPTO_H
#define NETMGT_LIBCRYPTO_H

// AES through its block-cipher functions, which OpenSSL 3 keeps but calls
// deprecated: they spare a process the provider look-up (about a
// millisecond on first use) that the EVP cipher interface costs.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/aes.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base/problem.h"

namespace netmgt {

// The functions the library calls, named as libcrypto names them.
struct LibCrypto {
    decltype(&::OPENSSL_init_crypto) OPENSSL_init_crypto;
    decltype(&::EVP_sha1) EVP_sha1;
    decltype(&::EVP_sha224) EVP_sha224;
    decltype(&::EVP_sha256) EVP_sha256;
    decltype(&::EVP_sha384) EVP_sha384;
    decltype(&::EVP_sha512) EVP_sha512;
    decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new;
    decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free;
    decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex;
    decltype(&::EVP_DigestUpdate) EVP_DigestUpdate;
    decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex;
    decltype(&::HMAC) HMAC;
    decltype(&::AES_set_encrypt_key) AES_set_encrypt_key;
    decltype(&::AES_cfb128_encrypt) AES_cfb128_encrypt;
};

// Sets *out to the functions, loading libcrypto.so.3 and initialising it
// without its configuration file on the first successful call.  A failure
// (NETMGT_ERR_CRYPTO) is not remembered: the next call tries again.
Problem libcrypto(const LibCrypto** out);

}  // namespace netmgt

#endif
