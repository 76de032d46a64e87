// What the configuration file's values mean: seconds, counts, hex bytes,
// enterprise identifiers and directories, each read from a value's text.
#ifndef NETMGT_CONFIG_CONFIG_VALUES_H
#define NETMGT_CONFIG_CONFIG_VALUES_H

#include <cstddef>
#include <cstdint>

#include "wire/object_id.h"

namespace netmgt {

// "0x" (or nothing) and an even number of hex digits, at most cap bytes;
// false for anything else.
bool read_hex(const char* text, uint8_t* out, size_t cap, size_t* len);

// Seconds with up to three decimals, above 0 and at most max_ms.
bool read_seconds(const char* text, int64_t max_ms, int64_t* ms);

// A whole number from low to high, in decimal digits only.
bool read_count(const char* text, int32_t low, int32_t high, int32_t* out);

// The most arcs an enterprise object identifier has, its own included.
inline constexpr size_t kMaxEnterpriseArcs = 32;

// An enterprise object identifier: under enterprises (1.3.6.1.4.1), with
// the enterprise number and at most kMaxEnterpriseArcs arcs in all.
bool read_enterprise(const char* text, ObjectId* out);

enum class DirectoryStatus { ok, not_absolute, no_home, too_long };

// A directory as an absolute path into out (cap bytes); a leading "~/"
// stands for the home directory: $HOME when it is an absolute path, else
// the password database's.
DirectoryStatus read_directory(const char* text, char* out, size_t cap);

}  // namespace netmgt

#endif
