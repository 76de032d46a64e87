#include "support/snmptrapd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

std::string snmptrapd_path() { return SNMPTRAPD_PATH; }

std::string free_udp_port() {
    for (int attempt = 0; attempt < 20; attempt++) {
        int v4 = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        const bool bound =
            bind(v4, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
            getsockname(v4, reinterpret_cast<sockaddr*>(&a), &len) == 0;
        int v6 = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 b{};
        b.sin6_family = AF_INET6;
        b.sin6_addr = in6addr_loopback;
        b.sin6_port = a.sin_port;
        const bool both =
            bound && bind(v6, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0;
        close(v4);
        close(v6);
        if (both) {
            return std::to_string(ntohs(a.sin_port));
        }
    }
    return "";
}

bool wait_for_text(const std::string& path, const std::string& text,
                   int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (read_file(path).find(text) != std::string::npos) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SnmptrapdProcess::SnmptrapdProcess() : dir_(make_temp_dir()) {}

SnmptrapdProcess::~SnmptrapdProcess() {
    stop();
    remove_tree(dir_);
}

bool SnmptrapdProcess::start(const std::string& config,
                             const std::vector<std::string>& options,
                             const std::vector<std::string>& listen) {
    stop();
    const std::string n = std::to_string(++starts_);
    // Not named snmptrapd.conf: snmptrapd rewrites that file in its
    // persistent directory when it stops.
    const std::string config_path = dir_ + "/receiver-" + n + ".conf";
    std::ofstream(config_path) << config;
    log_ = dir_ + "/traps-" + n + ".log";
    // -C: no other configuration file; -n: no name look-ups.
    std::vector<std::string> argv = {"snmptrapd", "-f",        "-n",  "-C",
                                     "-c",        config_path, "-Lf", log_};
    argv.insert(argv.end(), options.begin(), options.end());
    std::string addresses;
    for (const std::string& a : listen) {
        addresses += (addresses.empty() ? "" : ",") + a;
    }
    argv.push_back(addresses);
    child_ =
        start_process(snmptrapd_path(), argv, {"SNMP_PERSISTENT_DIR=" + dir_});
    return wait_for("NET-SNMP version", 10000);
}

bool SnmptrapdProcess::wait_for(const std::string& text, int timeout_ms) const {
    return wait_for_text(log_, text, timeout_ms);
}

std::string SnmptrapdProcess::log() const { return read_file(log_); }

void SnmptrapdProcess::stop() { stop_process(&child_); }
