// What the configuration file's lines mean: "destination" starts a block,
// each keyword has its handler, and a block is checked as a whole when it
// ends.  Before the first block only enterprise, spool and spool-limit
// may stand, for every destination.
#ifndef NETMGT_CONFIG_CONFIG_SCHEMA_H
#define NETMGT_CONFIG_CONFIG_SCHEMA_H

#include <cstddef>
#include <cstdint>

#include "base/problem.h"
#include "config/config.h"
#include "config/config_lexer.h"

namespace netmgt {

inline constexpr size_t kMaxName = 64;
// The most destination blocks a file holds, "destination *" included.
inline constexpr size_t kMaxBlocks = 256;

// What the reader keeps from one line of a file to the next.  Tens of
// kilobytes, secrets included: each read has its own, wiped at the end.
struct SchemaReader {
    Config* config;
    const char* wanted;  // the destination text
    size_t line;
    bool holds_secret;  // a community, passphrase or key, in any block
    // A session passes over problems in blocks it does not use: one typo
    // must not stop every other destination.
    bool tolerant;
    bool block_passed_over;  // this block had such a problem
    bool from_program;       // settings the program gave, not a file's lines
    uint32_t top_given;      // keywords given before the first block, as bits
    bool in_block;
    bool block_is_star;
    bool block_is_wanted;
    size_t block_line;
    size_t spool_line;
    uint32_t given;  // keywords given in this block, as bits
    size_t name_count;
    char block_name[kMaxName + 1];
    char value[kMaxLine];
    DestinationBlock block;
    char names[kMaxBlocks][kMaxName + 1];
};

// Starts reading a file into config for the destination text wanted; the
// reader's memory need not be cleared first.  Tolerant: a problem in a
// named block other than wanted's is passed over and the block left out;
// one before the first block, in the "*" block or in wanted's still fails.
void start_schema(SchemaReader* r, Config* config, const char* wanted,
                  bool tolerant = false);

// Clears what the reader may still hold of a secret.
void wipe_schema_secrets(SchemaReader* r);

// One line of the file, NUL-terminated; line is its number.
Problem read_config_line(SchemaReader* r, size_t line, char* text);

// The end of the file: checks the last block.
Problem end_config(SchemaReader* r);

// Settings a program gives for one destination, over base (what the file
// gives it, or the defaults): each value is checked by the rule its
// keyword has in a file, taken as it is (no quotes, no comments), and the
// whole by the checks of a block, except that no address is needed (the
// destination text is then the receiver).  Problems are worded as for a
// file, after config->path.  The result goes into config->named.
void start_program_block(SchemaReader* r, Config* config,
                         const char* destination, const DestinationBlock& base);
Problem read_program_setting(SchemaReader* r, const char* keyword,
                             const char* value);
Problem end_program_block(SchemaReader* r);

}  // namespace netmgt

#endif
