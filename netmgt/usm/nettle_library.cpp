/*
 * Resolves the Nettle objects and functions at run time into one process-wide table and hands out
 * a pointer to it. The first caller runs load() under pthread_once: it opens the library, looks
 * the symbols up into a local table, checks that their contexts fit, and only then copies that
 * table to the shared one. A failure at any stage leaves a message instead, and it is this message
 * that decides what nettle_library returns from then on.
 */
#include "usm/nettle_library.h"

#include <dlfcn.h>
#include <pthread.h>

#include "netmgt.h"

namespace netmgt {

namespace {

constexpr unsigned kAesBlock = 16;

// Constant-initialised, so that nothing runs before main; written by
// load() alone, under pthread_once, which also makes them visible to every
// thread that returns from it.
pthread_once_t once = PTHREAD_ONCE_INIT;
NettleLibrary functions;
const char* load_failure;

template <typename Pointer>
bool look_up(void* lib, const char* name, Pointer* pointer) {
    void* address = dlsym(lib, name);
    *pointer = reinterpret_cast<Pointer>(address);
    return address != nullptr;
}

bool look_up_all(void* lib, NettleLibrary* f) {
#define NETMGT_LOOK_UP(name) look_up(lib, #name, &f->name)
    // The chain stops at the first missing symbol, so after false the later pointers of *f are
    // unset and the whole table must be dropped.
    return NETMGT_LOOK_UP(nettle_sha1) && NETMGT_LOOK_UP(nettle_sha224) &&
           NETMGT_LOOK_UP(nettle_sha256) && NETMGT_LOOK_UP(nettle_sha384) &&
           NETMGT_LOOK_UP(nettle_sha512) && NETMGT_LOOK_UP(nettle_aes128) &&
           NETMGT_LOOK_UP(nettle_aes192) && NETMGT_LOOK_UP(nettle_aes256) &&
           NETMGT_LOOK_UP(nettle_hmac_set_key) &&
           NETMGT_LOOK_UP(nettle_hmac_update) &&
           NETMGT_LOOK_UP(nettle_hmac_digest) &&
           NETMGT_LOOK_UP(nettle_cfb_encrypt) &&
           NETMGT_LOOK_UP(nettle_cfb_decrypt);
#undef NETMGT_LOOK_UP
}

// The contexts live in HashContext and AesContext on the caller's stack:
// a library whose objects need more room must not be used.
bool fits(const NettleLibrary& f) {
    const nettle_hash* const hashes[] = {f.nettle_sha1, f.nettle_sha224,
                                         f.nettle_sha256, f.nettle_sha384,
                                         f.nettle_sha512};
    for (const nettle_hash* h : hashes) {
        if (h->context_size > sizeof(HashContext)) {
            return false;
        }
    }
    const nettle_cipher* const ciphers[] = {f.nettle_aes128, f.nettle_aes192,
                                            f.nettle_aes256};
    for (const nettle_cipher* c : ciphers) {
        // aes_cfb hands the cipher's block size to Nettle together with a 16-byte IV, so another
        // block size would not match that buffer.
        if (c->context_size > sizeof(AesContext) ||
            c->block_size != kAesBlock) {
            return false;
        }
    }
    return true;
}

void load() {
    void* lib = dlopen("libnettle.so.8", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        load_failure =
            "libnettle.so.8 could not be loaded (install libnettle8)";
        return;
    }
    NettleLibrary found;
    if (!look_up_all(lib, &found)) {
        dlclose(lib);
        load_failure = "libnettle.so.8 lacks a function SNMPv3 needs";
        return;
    }
    if (!fits(found)) {
        dlclose(lib);
        load_failure = "libnettle.so.8 is not the Nettle SNMPv3 was built for";
        return;
    }
    // The library stays open from here on, since the table points into it.
    functions = found;
}

}  // namespace

Problem nettle_library(const NettleLibrary** out) {
    pthread_once(&once, load);
    if (load_failure != nullptr) {
        return failure(NETMGT_ERR_CRYPTO, load_failure);
    }
    *out = &functions;
    return Problem{};
}

}  // namespace netmgt
