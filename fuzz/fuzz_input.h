// The fuzzer's input taken off the front, a field at a time; past its end
// every byte reads as zero, so that any input makes a whole case.
#ifndef FUZZ_FUZZ_INPUT_H
#define FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

struct Input {
    const uint8_t* p;
    size_t left;

    uint8_t byte() {
        if (left == 0) {
            return 0;
        }
        left--;
        return *p++;
    }
    // Big-endian, as a file or a message would hold it.
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) {
            v = v << 8 | byte();
        }
        return v;
    }
    // Up to n bytes: fewer where the input ends.
    std::vector<uint8_t> bytes(size_t n) {
        n = n < left ? n : left;
        std::vector<uint8_t> out(p, p + n);
        p += n;
        left -= n;
        return out;
    }
};

}  // namespace fuzz

#endif
