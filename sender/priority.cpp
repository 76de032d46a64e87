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

// The keyword itself or a leading part of it.
bool starts_keyword(const char* word, const char* keyword) {
    return std::strncmp(word, keyword, std::strlen(word)) == 0;
}

}  // namespace

int32_t VELM_TrapPriority(const char* word) {
    for (const PriorityKeyword& k : kKeywords) {
        if (starts_keyword(word, k.keyword)) {
            return k.code;
        }
    }
    return kOtherPriority;
}
