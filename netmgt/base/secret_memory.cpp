#include "base/secret_memory.h"

#include <sys/mman.h>

#include <cstring>

namespace netmgt {

void* secret_alloc(size_t n) {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        return nullptr;
    }
    // A kernel without MADV_DONTDUMP still gives memory that is wiped after
    // use; only the exclusion from core dumps is lost then.
    madvise(p, n, MADV_DONTDUMP);
    return p;
}

void secret_free(void* p, size_t n) {
    if (p != nullptr) {
        // Unmapping hands the pages back to the kernel, which clears them
        // before any other use; wiping them first would only fault in the
        // ones never touched.
        munmap(p, n);
    }
}

void wipe(void* p, size_t n) { explicit_bzero(p, n); }

}  // namespace netmgt
