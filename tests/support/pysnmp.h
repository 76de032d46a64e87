// pysnmp 4.4's notification receiver (tests/support/pysnmp_receiver.py,
// run by Debian's /usr/bin/python3) as a second, independent SNMP stack for
// the tests: started on a loopback port the kernel picks, with the
// communities and SNMPv3 users of the test, reporting each notification it
// takes as one line that the test reads as it arrives.
#ifndef TESTS_PYSNMP_H
#define TESTS_PYSNMP_H

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

// "" when /usr/bin/python3 imports pysnmp's notification receiver, else
// what is missing and the Debian package that brings it.
std::string pysnmp_missing();

// An SNMPv3 user of the receiver, with sendtrap's protocol names ("SHA-256",
// "AES-192-C"); an empty auth is noAuthNoPriv, an empty priv authNoPriv.
struct PysnmpUser {
    std::string name;
    std::string auth;
    std::string auth_passphrase;
    std::string priv;
    std::string priv_passphrase;
    // The sender's engine ID in hex, for its traps; "" for informs, which
    // go to the receiver's own engine.
    std::string engine_id;
};

struct PysnmpBinding {
    std::string oid;    // dotted decimal
    std::string type;   // pysnmp's class: "Integer", "Counter32", "Opaque"...
    std::string value;  // decimal, dotted, or the octets in lower-case hex
    bool operator==(const PysnmpBinding&) const = default;
};

struct PysnmpNotification {
    std::string version;        // "1", "2c" or "3"
    std::string security_name;  // the community, or the SNMPv3 user
    int security_level = 0;     // 1 noAuthNoPriv, 2 authNoPriv, 3 authPriv
    std::string pdu;            // TrapPDU, SNMPv2TrapPDU, InformRequestPDU
    std::string transport;      // where it came from: "127.0.0.1:40000"
    // SNMPv1 Trap-PDU only:
    std::string enterprise;
    std::string agent_addr;
    int64_t generic_trap = -1;
    int64_t specific_trap = -1;
    int64_t time_stamp = -1;
    std::vector<PysnmpBinding> bindings;
    std::string line;  // the receiver's line, for messages
};

class PysnmpReceiver {
public:
    // A directory of its own for the receiver's settings and its errors;
    // nothing runs yet.
    PysnmpReceiver();
    // Stops the receiver and removes the directory.
    ~PysnmpReceiver();
    PysnmpReceiver(const PysnmpReceiver&) = delete;
    PysnmpReceiver& operator=(const PysnmpReceiver&) = delete;

    // Starts the receiver on address ("127.0.0.1" or "::1"), stopping one
    // this object started before.  It exits by itself after lifetime_s.
    // Returns once it listens; false if it did not within 20 s (errors()
    // then says why).
    bool start(const std::string& address,
               const std::vector<std::string>& communities,
               const std::vector<PysnmpUser>& users, int lifetime_s = 110);

    // The port it listens on, once started.
    const std::string& port() const { return port_; }

    // The next notification the receiver took, or none after timeout_ms.
    std::optional<PysnmpNotification> next(int timeout_ms = 5000);

    // Waits until the receiver has dropped a message with this indication
    // (pysnmp's class, such as "AuthenticationFailure"); false after
    // timeout_ms.
    bool wait_for_failure(const std::string& indication, int timeout_ms = 5000);

    // Every line it wrote on standard output, and what it wrote on standard
    // error: the first for messages, the second says why it did not start.
    const std::string& output() const { return output_; }
    std::string errors() const;

    void stop();

private:
    // Reads until a whole line has come; false at the deadline or the end
    // of its output.
    bool read_line(long long deadline_ms, std::string* line);
    // Reads one line and files it; false when none came.
    bool take_line(long long deadline_ms);

    std::string dir_;
    std::string err_path_;
    int starts_ = 0;
    std::string port_;
    std::string pending_;  // read but not yet a whole line
    std::string output_;
    std::deque<PysnmpNotification> notifications_;
    std::vector<std::string> failures_;
    Child child_;
};

#endif
