// A property a fuzz target checks: when it does not hold, the input is a
// finding, so say which property failed and abort for libFuzzer to keep it.
#ifndef FUZZ_REQUIRE_H
#define FUZZ_REQUIRE_H

#include <cstdio>
#include <cstdlib>

#define REQUIRE(condition, ...)                                         \
    do {                                                                \
        if (!(condition)) {                                             \
            std::fprintf(stderr, "%s:%d: %s does not hold: ", __FILE__, \
                         __LINE__, #condition);                         \
            std::fprintf(stderr, __VA_ARGS__);                          \
            std::fputc('\n', stderr);                                   \
            std::abort();                                               \
        }                                                               \
    } while (0)

#endif
