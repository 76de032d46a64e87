// The configuration file: named destinations with their receivers, how
// each is notified, and settings for every other destination text.
//
// Searched at the start of a trap: $NETMGT_CONFIG if set (set and empty:
// no file), else ~/.config/netmgt/netmgt.conf if it exists, else
// /etc/netmgt/netmgt.conf if it exists.  Lines hold a keyword and its
// value: the rest of the line, or a "quoted" text with \" and \\ inside;
// '#' at the start of a line or after a blank starts a comment.
#ifndef NETMGT_CONFIG_FILE_H
#define NETMGT_CONFIG_FILE_H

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

struct Config {
    bool present;  // a file was read
    char path[kMaxPath];
    bool has_enterprise;  // set before the first block, for every block
    ObjectId enterprise;
    bool found;  // the destination text is a name in the file
    DestinationBlock named;
    bool has_star;  // settings for every other destination text
    DestinationBlock star;
    char error[1024];  // a problem's reason points here
};

// The settings for the destination the file was read for: its block's,
// else the "*" block's, else the defaults.
DestinationSettings chosen_settings(const Config& config);

// The enterprise identifier E under those settings: theirs, else the one
// before the file's first block, else the one the library was built with.
ObjectId chosen_enterprise(const Config& config,
                           const DestinationSettings& settings);

// Finds and reads the file; name is the destination text, matched against
// the blocks' names.  Problems have code NETMGT_ERR_CONFIG and a one-line
// reason naming the file and line; no secret is ever shown.
Problem load_config(const char* name, Config* out);

// Reads the file at path, as load_config does once it has found it.
Problem read_config_file(const char* path, const char* name, Config* out);

// Clears every community, passphrase and key the configuration holds.
void wipe_config_secrets(Config* config);

}  // namespace netmgt

#endif
