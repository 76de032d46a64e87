// Settings a program gives one session (netmgt_session_open_with): the
// keywords of a destination block of the configuration file with their
// values, over what the file gives the destination, and "config", which
// names the file to read ("" for none, and no environment either).
#ifndef NETMGT_CONFIG_PROGRAM_SETTINGS_H
#define NETMGT_CONFIG_PROGRAM_SETTINGS_H

#include "base/problem.h"
#include "config/config.h"
#include "config/config_schema.h"
#include "config/settings.h"

namespace netmgt {

// What the file and the program say of one destination.  It holds their
// secrets: its users keep it in secret storage and wipe it.
struct MergedSettings {
    char path[kMaxPath + 1];  // the file to read
    Config file;     // the file's, then with the program's block as its own
    Config program;  // the program's block as it is read
    SchemaReader reader;
    DestinationSettings settings;  // chosen from file once merged
};

// The value of "config", or null when the program gave none.
struct ProgramChoice {
    const char* config;
};

// Checks the arrays (NULL-terminated and of the same length; either may be
// null for none) and finds "config".  Problems have code
// NETMGT_ERR_ARGUMENT and name the keyword, never quoting a value.
Problem check_program_settings(const char* const* keywords,
                               const char* const* values, ProgramChoice* choice,
                               MergedSettings* merged);

// The path "config" names, into merged->path.
Problem copy_config_path(const char* path, MergedSettings* merged);

// Reads the program's settings over the block merged->file gives the
// destination (or its "*" block, or the defaults) and makes the result
// that block.  Problems as check_program_settings's.
Problem merge_program_settings(const char* destination,
                               const char* const* keywords,
                               const char* const* values,
                               MergedSettings* merged);

// Clears every secret merged may hold.
void wipe_merged_settings(MergedSettings* merged);

}  // namespace netmgt

#endif
