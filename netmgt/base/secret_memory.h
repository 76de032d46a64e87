// Storage for secrets: communities, passphrases, keys and the messages that
// carry them.  It lies on pages of its own that core dumps leave out
// (MADV_DONTDUMP); its users wipe what they wrote once it is used, and
// freeing it gives its pages back to the kernel.
#ifndef NETMGT_BASE_SECRET_MEMORY_H
#define NETMGT_BASE_SECRET_MEMORY_H

#include <cstddef>

namespace netmgt {

// n zeroed bytes on pages of their own, or null when memory runs out.
void* secret_alloc(size_t n);

// Has a child made by fork find the n bytes at p (from secret_alloc)
// zeroed; false when the kernel cannot (before Linux 4.14).
bool secret_wipe_on_fork(void* p, size_t n);

// Frees the n bytes at p, as secret_alloc gave them.
void secret_free(void* p, size_t n);

// Clears a secret in a way the compiler cannot leave out.
void wipe(void* p, size_t n);

}  // namespace netmgt

#endif
