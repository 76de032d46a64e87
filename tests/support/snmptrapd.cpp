/*
 * Runs a real snmptrapd as the receiver and judges traps by the lines it logs. start must succeed
 * first; send_and_receive then runs sendtrap and waits for a line with the group's name, and
 * missing_in_order compares such a line with the texts from every_type_logged, which belong to the
 * attributes of every_type_triples. A log gathers all traps since its start, so each send needs a
 * group name of its own to be found.
 */
#include "support/snmptrapd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

std::string snmptrapd_path() { return SNMPTRAPD_PATH; }

// Returns the reason a test cannot run, or an empty string if it can.
std::string snmptrapd_missing() {
    return snmptrapd_path().empty()
               ? "snmptrapd is not installed (Debian package snmptrapd)"
               : "";
}

// Returns the values in log order with duplicates kept, so a test can see lost, repeated and
// reordered traps.
std::vector<int> logged_seqs(const std::string& log, const std::string& group) {
    static const std::string kSeq =
        ".1.3.6.1.4.1.8072.9999.9999.2.1.5.3.115.101.113 = INTEGER: ";
    std::vector<int> seqs;
    for (const std::string& line : split_lines(log)) {
        const size_t at = line.find(kSeq);
        if (at != std::string::npos && line.find(group) != std::string::npos) {
            // stoi stops at the first character that is not a digit, so bindings later on the line
            // do no harm.
            seqs.push_back(std::stoi(line.substr(at + kSeq.size())));
        }
    }
    return seqs;
}

// Lets the system choose an IPv4 port, then tries the same number on IPv6 while the first socket
// still holds it. Both are closed before returning so that the receiver can bind them; nothing
// reserves the port after that. Returns an empty string if 20 attempts fail, as on a host without
// an IPv6 loopback address.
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
        // Already in network byte order, so it is copied without conversion.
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
    // Looks before checking the clock, so even a time-out of 0 reads the file once.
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
    // The receiver writes into dir_, so it has to end before the tree is removed.
    stop();
    remove_tree(dir_);
}

// Ends a receiver that still runs, then gives the new one files with the next number. With a fresh
// log, the wait at the end cannot be satisfied by the start-up line of an earlier run.
bool SnmptrapdProcess::start(const std::string& config,
                             const std::vector<std::string>& options,
                             const std::vector<std::string>& listen,
                             const std::vector<std::string>& env) {
    stop();
    const std::string n = std::to_string(++starts_);
    // Not named snmptrapd.conf: snmptrapd rewrites that file in its
    // persistent directory when it stops.
    const std::string config_path = dir_ + "/receiver-" + n + ".conf";
    std::ofstream(config_path) << config;
    log_ = dir_ + "/traps-" + n + ".log";
    output_ = dir_ + "/output-" + n + ".txt";
    // -C: no other configuration file; -n: no name look-ups.
    std::vector<std::string> argv = {"snmptrapd", "-f",        "-n",  "-C",
                                     "-c",        config_path, "-Lf", log_};
    argv.insert(argv.end(), options.begin(), options.end());
    std::string addresses;
    for (const std::string& a : listen) {
        addresses += (addresses.empty() ? "" : ",") + a;
    }
    argv.push_back(addresses);
    std::vector<std::string> environment = {"SNMP_PERSISTENT_DIR=" + dir_};
    environment.insert(environment.end(), env.begin(), env.end());
    child_ = start_process(snmptrapd_path(), argv, environment, output_);
    // This line in the log is taken as the sign that the receiver is up; false means it did not
    // appear within 10 seconds.
    return wait_for("NET-SNMP version", 10000);
}

bool SnmptrapdProcess::wait_for(const std::string& text, int timeout_ms) const {
    return wait_for_text(log_, text, timeout_ms);
}

std::string SnmptrapdProcess::log() const { return read_file(log_); }

std::string SnmptrapdProcess::output() const { return read_file(output_); }

void SnmptrapdProcess::stop() { stop_process(&child_); }

TrapReceived send_and_receive(const SnmptrapdProcess& daemon,
                              const std::string& sendtrap_path,
                              const std::string& destination,
                              const std::string& group,
                              const std::vector<std::string>& triples) {
    std::vector<std::string> argv = {"sendtrap", destination, "10.0.0.7",
                                     "100",      group,       "medium"};
    argv.insert(argv.end(), triples.begin(), triples.end());
    TrapReceived received;
    received.sent = run_process(sendtrap_path, argv, {});
    // The quotes make the match exact: group "g1" does not find a trap of group "g12".
    const std::string marker = "STRING: \"" + group + "\"";
    // If the trap does not arrive in time, line stays empty while sent still tells how sendtrap
    // ended.
    if (daemon.wait_for(marker)) {
        for (const std::string& line : split_lines(daemon.log())) {
            if (line.find(marker) != std::string::npos) {
                received.line = line;
                break;
            }
        }
    }
    return received;
}

// Each attribute is a name, a type option and a value. every_type_logged lists the results in the
// same order, so change both together.
std::vector<std::string> every_type_triples() {
    return {
        "addr", "-A", "10.1.2.3",    "cnt",  "-C", "4294967295",
        "enum", "-E", "-7",          "flt",  "-F", "2.5",
        "gau",  "-G", "7",           "int",  "-I", "3",
        "oid",  "-O", "1.3.6.1.4.1", "str",  "-S", "hello world",
        "tt",   "-T", "360000",      "unix", "-U", "1700000000",
        "oct",  "-X", "0a:ff:1",
    };
}

std::vector<std::string> every_type_logged(const std::string& group) {
    const std::string e = ".1.3.6.1.4.1.8072.9999.9999";
    // Attribute OIDs end in type, name length and name: 19.4.97.100.100.114 is type 19 and "addr".
    // The first text stops at the bracket because the uptime after it varies.
    return {
        ".1.3.6.1.2.1.1.3.0 = Timeticks: (",
        ".1.3.6.1.6.3.1.1.4.1.0 = OID: " + e + ".0.100",
        e + ".1.1.0 = STRING: \"10.0.0.7\"",
        e + ".1.2.0 = STRING: \"" + group + "\"",
        e + ".1.3.0 = INTEGER: 2",
        ".1.3.6.1.6.3.18.1.3.0 = IpAddress: 10.0.0.7",
        e + ".2.1.19.4.97.100.100.114 = IpAddress: 10.1.2.3",
        e + ".2.1.20.3.99.110.116 = Counter32: 4294967295",
        e + ".2.1.14.4.101.110.117.109 = INTEGER: -7",
        e + ".2.1.7.3.102.108.116 = Opaque: Float: 2.500000",
        e + ".2.1.21.3.103.97.117 = Gauge32: 7",
        e + ".2.1.5.3.105.110.116 = INTEGER: 3",
        e + ".2.1.17.3.111.105.100 = OID: .1.3.6.1.4.1",
        e + ".2.1.9.3.115.116.114 = STRING: \"hello world\"",
        e + ".2.1.22.2.116.116 = Timeticks: (360000) 1:00:00.00",
        e + ".2.1.13.4.117.110.105.120 = Gauge32: 1700000000",
        e + ".2.1.16.3.111.99.116 = Hex-STRING: 0A FF 01",
    };
}

std::string missing_in_order(const std::string& line,
                             const std::vector<std::string>& want) {
    std::string missing;
    size_t from = 0;
    for (const std::string& w : want) {
        // Searches from the end of the last match, which is what checks the order. A text not
        // found leaves from alone, so one gap is reported once: for "a c", wanting a, b and c
        // names only b.
        const size_t at = line.find(w, from);
        if (at == std::string::npos) {
            missing += "missing or out of order: " + w + "\n";
        } else {
            from = at + w.size();
        }
    }
    return missing;
}
