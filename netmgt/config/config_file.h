// The configuration file: named destinations with their receivers, how
// each is notified, and settings for every other destination text.
//
// Searched at the start of a trap: $NETMGT_CONFIG if set (set and empty:
// no file), else ~/.config/netmgt/netmgt.conf if it exists, else
// /etc/netmgt/netmgt.conf if it exists.  config/config_lexer.h says how
// it is written.  Reads keep no state between calls: several threads may
// read at once, each into its own Config.
#ifndef NETMGT_CONFIG_FILE_H
#define NETMGT_CONFIG_FILE_H

#include "base/problem.h"
#include "config/config.h"

namespace netmgt {

// Finds and reads the file; name is the destination text, matched against
// the blocks' names.  Problems have code NETMGT_ERR_CONFIG and a one-line
// reason naming the file and line; no secret is ever shown.
Problem load_config(const char* name, Config* out);

// Where the file is, into path (cap bytes): false when there is none to
// read (NETMGT_CONFIG set and empty, or no file where it is looked for).
// A text too long for path comes back cut, for read_config_file to refuse.
bool find_config_file(char* path, size_t cap);

// Reads the file at path, as load_config does once it has found it.
// Tolerant: a problem in a block that name does not use is passed over
// (config/config_schema.h says which).
Problem read_config_file(const char* path, const char* name, Config* out,
                         bool tolerant = false);

}  // namespace netmgt

#endif
