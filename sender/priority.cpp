#include "priority.h"

namespace {

struct PriorityKeyword {
    const char* keyword;
    int32_t code;
};

// Tried in this order; the empty word is a leading part of every keyword.
constexpr PriorityKeyword kKeywords[] = {
    {"low", 1}, {"LOW", 1}, {"medium", 2}, {"MEDIUM", 2}};

constexpr int32_t kOtherPriority = 3;

// strncmp(word, keyword, n) == 0 for the word's length n: the keyword
// itself or a leading part of it.  Compared here rather than by the C
// library's strncmp, whose page of code a plain trap need not touch.
bool starts_keyword(const char* word, const char* keyword) {
    for (; *word != '\0'; word++, keyword++) {
        if (*word != *keyword) {
            return false;
        }
    }
    return true;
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
