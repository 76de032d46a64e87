// Nettle (libnettle.so.8), loaded on first use: a trap without SNMPv3
// security maps nothing besides libc, and libnetmgt.so does not name
// libnettle among its needed libraries.  Nettle's headers serve for the
// types and prototypes only.
#ifndef NETMGT_NETTLE_LIBRARY_H
#define NETMGT_NETTLE_LIBRARY_H

#include <nettle/aes.h>
#include <nettle/cfb.h>
#include <nettle/hmac.h>
#include <nettle/nettle-meta.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

#include "base/problem.h"

namespace netmgt {

// The objects and functions the library uses, named as libnettle exports
// them.  The hashes' and ciphers' own functions are reached through the
// objects (SHA-224's update, for one, is SHA-256's and has no symbol).
struct NettleLibrary {
    decltype(&::nettle_sha1) nettle_sha1;
    decltype(&::nettle_sha224) nettle_sha224;
    decltype(&::nettle_sha256) nettle_sha256;
    decltype(&::nettle_sha384) nettle_sha384;
    decltype(&::nettle_sha512) nettle_sha512;
    decltype(&::nettle_aes128) nettle_aes128;
    decltype(&::nettle_aes192) nettle_aes192;
    decltype(&::nettle_aes256) nettle_aes256;
    decltype(&::nettle_hmac_set_key) nettle_hmac_set_key;
    decltype(&::nettle_hmac_update) nettle_hmac_update;
    decltype(&::nettle_hmac_digest) nettle_hmac_digest;
    decltype(&::nettle_cfb_encrypt) nettle_cfb_encrypt;
    decltype(&::nettle_cfb_decrypt) nettle_cfb_decrypt;
};

// Room on the stack for the state of any hash above, and for any AES key
// schedule; loading checks that the library's objects fit.
union HashContext {
    sha1_ctx sha1;
    sha256_ctx sha256;
    sha512_ctx sha512;
};
union AesContext {
    aes128_ctx aes128;
    aes192_ctx aes192;
    aes256_ctx aes256;
};

// Sets *out to the library's objects and functions, loading libnettle.so.8
// on the first call, once for the process even when threads race to it.
// A failure (NETMGT_ERR_CRYPTO) is remembered too: every later call returns
// it without trying again, so installing libnettle8 takes a new process.
Problem nettle_library(const NettleLibrary** out);

}  // namespace netmgt

#endif
