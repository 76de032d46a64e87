// OpenSSL's libcrypto, loaded on first use: a trap without SNMPv3 security
// maps nothing besides libc, and libnetmgt.so does not name libcrypto among
// its needed libraries.  The OpenSSL headers serve for the prototypes only.
#ifndef NETMGT_LIBCRYPTO_H
#define NETMGT_LIBCRYPTO_H

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "problem.h"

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
    decltype(&::EVP_aes_128_cfb128) EVP_aes_128_cfb128;
    decltype(&::EVP_aes_192_cfb128) EVP_aes_192_cfb128;
    decltype(&::EVP_aes_256_cfb128) EVP_aes_256_cfb128;
    decltype(&::EVP_CIPHER_CTX_new) EVP_CIPHER_CTX_new;
    decltype(&::EVP_CIPHER_CTX_free) EVP_CIPHER_CTX_free;
    decltype(&::EVP_CipherInit_ex) EVP_CipherInit_ex;
    decltype(&::EVP_CipherUpdate) EVP_CipherUpdate;
    decltype(&::EVP_CipherFinal_ex) EVP_CipherFinal_ex;
};

// Sets *out to the functions, loading libcrypto.so.3 and initialising it
// without its configuration file on the first successful call.  A failure
// (NETMGT_ERR_CRYPTO) is not remembered: the next call tries again.
Problem libcrypto(const LibCrypto** out);

}  // namespace netmgt

#endif
