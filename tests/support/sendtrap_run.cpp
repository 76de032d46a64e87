/*
 * Starts the programs under test through run_process, passing NETMGT_CONFIG as the one variable,
 * and returns what they printed and how they ended.
 */
#include "support/sendtrap_run.h"

#include <sys/stat.h>

#include <fstream>

std::string write_netmgt_config(const std::string& dir,
                                const std::string& text) {
    const std::string path = dir + "/netmgt.conf";
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // its path is returned.
    std::ofstream(path) << text;
    chmod(path.c_str(), 0600);
    return path;
}

ProcessResult run_sendtrap(const std::string& sendtrap_path,
                           const std::string& config_path,
                           const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"sendtrap"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(sendtrap_path, argv, {"NETMGT_CONFIG=" + config_path});
}

std::string netmgt_engine_id(const std::string& tool_path,
                             const std::string& config_path) {
    const ProcessResult r = run_process(tool_path, {"netmgt-engine-id"},
                                        {"NETMGT_CONFIG=" + config_path});
    if (!r.exited || r.status != 0) {
        return "netmgt-engine-id failed: " + r.err;
    }
    // With no newline, find gives npos and substr keeps the whole output.
    return r.out.substr(0, r.out.find('\n'));
}
