// Priority words: "low" and "medium" (or a leading part of either, in one
// case) give 1 and 2; every other word gives 3.
#ifndef SENDTRAP_PRIORITY_H
#define SENDTRAP_PRIORITY_H

#include <cstdint>

int32_t VELM_TrapPriority(const char* word);

#endif
