// net-snmp's snmptrapd as a receiver for tests: started on loopback ports
// with a configuration text of the test's own, logging to a file the test
// reads, and stopped when the test is done.
#ifndef TESTS_SNMPTRAPD_H
#define TESTS_SNMPTRAPD_H

#include <string>
#include <vector>

#include "support/process.h"

// The daemon's path, or "" when the Debian package snmptrapd is missing.
std::string snmptrapd_path();

// "" when snmptrapd is installed, else a line saying what to install.
std::string snmptrapd_missing();

// The "seq" attribute (an INTEGER, E.2.1.5.3."seq") of each line of an
// snmptrapd -On log that holds group, in the log's order; every such line
// when group is "".
std::vector<int> logged_seqs(const std::string& log,
                             const std::string& group = "");

// A UDP port free on both 127.0.0.1 and ::1 just now; "" if none was found.
std::string free_udp_port();

// Polls the file at path until it holds text; false after timeout_ms.
bool wait_for_text(const std::string& path, const std::string& text,
                   int timeout_ms);

// One attribute of every type, as sendtrap's attribute triples.
std::vector<std::string> every_type_triples();

// What snmptrapd -On logs, in this order, for a trap of sendtrap with
// origin 10.0.0.7, agent 100, the given group, priority medium and
// every_type_triples().
std::vector<std::string> every_type_logged(const std::string& group);

// "" when line holds each of want in order, else what is missing.
std::string missing_in_order(const std::string& line,
                             const std::vector<std::string>& want);

class SnmptrapdProcess;

// What send_and_receive saw: sendtrap's run, and the line of the
// receiver's log that holds the trap ("" when none came within 10 s).
struct TrapReceived {
    ProcessResult sent;
    std::string line;
};

// Runs sendtrap (the program at sendtrap_path, with an empty environment)
// to destination with origin 10.0.0.7, agent 100, the given group, priority
// medium and the attribute triples, and waits for daemon to log the trap,
// known by its group.
TrapReceived send_and_receive(const SnmptrapdProcess& daemon,
                              const std::string& sendtrap_path,
                              const std::string& destination,
                              const std::string& group,
                              const std::vector<std::string>& triples);

class SnmptrapdProcess {
public:
    // A directory of its own for the configuration, the persistent state
    // and the log; nothing runs yet.
    SnmptrapdProcess();
    // Stops the daemon and removes the directory.
    ~SnmptrapdProcess();
    SnmptrapdProcess(const SnmptrapdProcess&) = delete;
    SnmptrapdProcess& operator=(const SnmptrapdProcess&) = delete;

    // Starts the daemon, stopping one this object started before, with
    // config as its only configuration file (such as "authCommunity log
    // public\n"), options before the listening addresses (such as "-On",
    // "-m", "", "-F", FORMAT), the addresses it listens on (such as
    // "udp:127.0.0.1:16162") and, besides its persistent directory, the
    // environment variables env (such as "HOME=/tmp/x").  Returns once it
    // has logged that it runs; false if it did not within 10 s (log() then
    // says why).
    bool start(const std::string& config,
               const std::vector<std::string>& options,
               const std::vector<std::string>& listen,
               const std::vector<std::string>& env = {});

    // Waits until the current log holds text; false after timeout_ms.
    bool wait_for(const std::string& text, int timeout_ms = 10000) const;

    // What the daemon logged since its last start: the traps it received,
    // one a line with the default format.
    std::string log() const;

    // What the daemon wrote on its standard output and error since its
    // last start (it logs to the file that log() reads).
    std::string output() const;

    void stop();

    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::string log_;
    std::string output_;
    int starts_ = 0;
    Child child_;
};

#endif
