#include "priority.h"

#include <cstring>

namespace {

struct PriorityKeyword {
    const char* keyword;
    int32_t code;
};

// Tried in this order; the empty word is a leading part of every keyword.
constexpr PriorityKeyword kKeywords[] = {
    {"low", 1}, {"LOW", 1}, {"medium", 2}, {"MEDIUM", 2}};

constexpr int32_t kOtherPriority = 3;

}  // namespace

int32_t VELM_TrapPriority(const char* word) {
    size_t n = std::strlen(word);
    for (const PriorityKeyword& k : kKeywords) {
        if (std::strncmp(word, k.keyword, n) == 0) {
            return k.code;
        }
    }
    return kOtherPriority;
}
