// Runs sendtrap and netmgt-engine-id as processes with a configuration file
// the test writes.
#ifndef TESTS_SENDTRAP_RUN_H
#define TESTS_SENDTRAP_RUN_H

#include <string>
#include <vector>

#include "support/process.h"

// Writes text to dir/netmgt.conf at mode 0600 (the library refuses a file
// others may write, and it may hold passphrases) and returns its path.
std::string write_netmgt_config(const std::string& dir,
                                const std::string& text);

// Runs the program at sendtrap_path with args after its name and
// NETMGT_CONFIG=config_path as its whole environment.
ProcessResult run_sendtrap(const std::string& sendtrap_path,
                           const std::string& config_path,
                           const std::vector<std::string>& args);

// This host's engine ID as the tool at tool_path prints it ("0x..."), for
// the configuration file at config_path; if the tool failed, what it wrote
// on standard error, which a check of the ID's form then shows.
std::string netmgt_engine_id(const std::string& tool_path,
                             const std::string& config_path);

#endif
