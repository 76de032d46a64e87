#include "usm/libcrypto.h"

#include <dlfcn.h>

namespace netmgt {

namespace {

// Constant-initialised, so that nothing runs before main.  The library is
// used from one thread (netmgt.h), which makes a plain flag enough.
LibCrypto functions;
bool loaded;

template <typename Function>
bool look_up(void* lib, const char* name, Function* function) {
    void* address = dlsym(lib, name);
    *function = reinterpret_cast<Function>(address);
    return address != nullptr;
}

bool look_up_all(void* lib, LibCrypto* f) {
#define NETMGT_LOOK_UP(name) look_up(lib, #name, &f->name)
    return NETMGT_LOOK_UP(OPENSSL_init_crypto) && NETMGT_LOOK_UP(EVP_sha1) &&
           NETMGT_LOOK_UP(EVP_sha224) && NETMGT_LOOK_UP(EVP_sha256) &&
           NETMGT_LOOK_UP(EVP_sha384) && NETMGT_LOOK_UP(EVP_sha512) &&
           NETMGT_LOOK_UP(EVP_MD_CTX_new) && NETMGT_LOOK_UP(EVP_MD_CTX_free) &&
           NETMGT_LOOK_UP(EVP_DigestInit_ex) &&
           NETMGT_LOOK_UP(EVP_DigestUpdate) &&
           NETMGT_LOOK_UP(EVP_DigestFinal_ex) && NETMGT_LOOK_UP(HMAC) &&
           NETMGT_LOOK_UP(AES_set_encrypt_key) &&
           NETMGT_LOOK_UP(AES_cfb128_encrypt);
#undef NETMGT_LOOK_UP
}

}  // namespace

Problem libcrypto(const LibCrypto** out) {
    if (!loaded) {
        void* lib = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            return failure(NETMGT_ERR_CRYPTO,
                           "libcrypto.so.3 could not be loaded (install "
                           "libssl3)");
        }
        LibCrypto found;
        if (!look_up_all(lib, &found)) {
            dlclose(lib);
            return failure(NETMGT_ERR_CRYPTO,
                           "libcrypto.so.3 lacks a function SNMPv3 needs");
        }
        // Not closed after a failed initialisation: libcrypto may already
        // be in use.  No clean-up at exit: the process holds nothing of
        // libcrypto's worth releasing then, and it costs half a millisecond.
        if (found.OPENSSL_init_crypto(
                OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT,
                nullptr) != 1) {
            return failure(NETMGT_ERR_CRYPTO,
                           "libcrypto.so.3 could not be initialised");
        }
        functions = found;
        loaded = true;
    }
    *out = &functions;
    return Problem{};
}

}  // namespace netmgt
