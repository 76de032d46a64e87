// What the configuration file said for one destination text: the named
// block that matched it, the "*" block, and what stood before the first
// block for every destination.
#ifndef NETMGT_CONFIG_CONFIG_H
#define NETMGT_CONFIG_CONFIG_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "base/problem.h"
#include "config/settings.h"
#include "wire/object_id.h"
#include "wire/protocol.h"

namespace netmgt {

struct DestinationBlock {
    DestinationSettings settings;
    size_t address_count;
    char addresses[kMaxAddresses][kMaxAddressText];
};

// Copies a block's settings and the addresses it gives, not the unused
// rest of its tables, which are large.
void copy_block(const DestinationBlock& from, DestinationBlock* to);

// Clears every secret of a block: those its settings hold and its
// addresses, which may carry a community.
void wipe_block_secrets(DestinationBlock* block);

// Every spool directory the file names, for the tools that look after
// them; a reader fills it in when the caller gives one.
inline constexpr size_t kMaxSpoolDirectories = 257;
struct SpoolDirectories {
    size_t count;
    char paths[kMaxSpoolDirectories][kMaxPath];
};

struct Config {
    // The spool directories the file names, for the tools; null if unwanted.
    SpoolDirectories* spool_directories;
    bool present;   // a file was read
    bool found;     // the destination text is a name in the file
    bool has_star;  // settings for every other destination text
    // Given before the first block, for every block.
    bool has_enterprise;
    bool has_spool;  // for blocks that send informs only
    bool has_spool_limit;
    int32_t spool_limit;
    char error[1024];  // a problem's reason points here
    char path[kMaxPath];
    ObjectId enterprise;
    char spool[kMaxPath];
    DestinationBlock named;
    DestinationBlock star;
};

// The settings for the destination the file was read for, into *out: its
// block's, else the "*" block's, else the defaults; when they send informs,
// with the spool and its limit given before the first block unless they
// give their own.  Written in place: the settings hold secrets, and a copy
// returned by value would leave one behind on the stack.
void choose_settings(const Config& config, DestinationSettings* out);

// The enterprise identifier E under those settings: theirs, else the one
// before the file's first block, else the one the library was built with.
ObjectId chosen_enterprise(const Config& config,
                           const DestinationSettings& settings);

// The enterprise identifier the library was built with.
ObjectId built_in_enterprise();

// Clears every community, passphrase and key the configuration holds.
void wipe_config_secrets(Config* config);

// Forgets what an earlier read found, without touching the large fields.
void reset_config(Config* config);

// Writes one line into config->error naming the file, the line (none when
// line is 0) and what is wrong, and returns the problem that points at it.
__attribute__((format(printf, 3, 4))) Problem config_problem(Config* config,
                                                             size_t line,
                                                             const char* format,
                                                             ...);
__attribute__((format(printf, 3, 0))) Problem config_vproblem(
    Config* config, size_t line, const char* format, va_list args);

}  // namespace netmgt

#endif
