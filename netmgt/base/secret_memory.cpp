#include "base/secret_memory.h"

#include <sys/mman.h>

#include <cstdint>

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

bool secret_wipe_on_fork(void* p, size_t n) {
    return madvise(p, n, MADV_WIPEONFORK) == 0;
}

void secret_free(void* p, size_t n) {
    if (p != nullptr) {
        // Unmapping hands the pages back to the kernel, which clears them
        // before any other use; wiping them first would only fault in the
        // ones never touched.
        munmap(p, n);
    }
}

void wipe(void* p, size_t n) {
    // Word by word through a volatile pointer, which the compiler keeps and
    // does not turn into a call: explicit_bzero, by the C library's memset,
    // costs a one-process trap four more page faults (bench/run, row 1).
    auto* bytes = static_cast<volatile unsigned char*>(p);
    size_t i = 0;
    const auto address = reinterpret_cast<uintptr_t>(p);
    for (; i < n && (address + i) % sizeof(uint64_t) != 0; i++) {
        bytes[i] = 0;
    }
    for (; i + sizeof(uint64_t) <= n; i += sizeof(uint64_t)) {
        *reinterpret_cast<volatile uint64_t*>(bytes + i) = 0;
    }
    for (; i < n; i++) {
        bytes[i] = 0;
    }
}

}  // namespace netmgt
