/*
 * Runs the Python receiver as a child process and turns the lines it prints into notifications and
 * failures. start() writes the settings to a JSON file, launches the script and waits for its
 * "ready" line. After that nothing is read in the background: next() and wait_for_failure() pull
 * lines through take_line() and read_line() until they have what they want or the deadline passes.
 * Both share the two queues, so what one call reads but does not want is kept for the other.
 */
#include "support/pysnmp.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Must be a path and not a bare name, since both access() and posix_spawn use it without a PATH
// search.
const std::string kPython = PYSNMP_PYTHON;
const std::string kPackage = "python3-pysnmp4";

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Protocols, passphrases and engine IDs that are not set are left out rather than written as "": a
// user with auth but no priv gets name, auth and auth_passphrase.
json settings_of(const std::vector<std::string>& communities,
                 const std::vector<PysnmpUser>& users) {
    json out = {{"communities", communities}, {"users", json::array()}};
    for (const PysnmpUser& u : users) {
        json user = {{"name", u.name}};
        if (!u.auth.empty()) {
            user["auth"] = u.auth;
            user["auth_passphrase"] = u.auth_passphrase;
        }
        if (!u.priv.empty()) {
            user["priv"] = u.priv;
            user["priv_passphrase"] = u.priv_passphrase;
        }
        if (!u.engine_id.empty()) {
            user["engine_id"] = u.engine_id;
        }
        out["users"].push_back(user);
    }
    return out;
}

// at() throws when a key is missing, and take_line() then files nothing for that line. The SNMPv1
// fields use value() instead, so their absence gives "" or -1.
PysnmpNotification notification_of(const json& j, const std::string& line) {
    PysnmpNotification n;
    n.version = j.at("version").get<std::string>();
    n.security_name = j.at("security_name").get<std::string>();
    n.security_level = j.at("security_level").get<int>();
    n.pdu = j.at("pdu").get<std::string>();
    n.transport = j.at("transport").get<std::string>();
    n.enterprise = j.value("enterprise", "");
    n.agent_addr = j.value("agent_addr", "");
    n.generic_trap = j.value("generic_trap", int64_t{-1});
    n.specific_trap = j.value("specific_trap", int64_t{-1});
    n.time_stamp = j.value("time_stamp", int64_t{-1});
    for (const json& b : j.at("bindings")) {
        n.bindings.push_back({b.at("oid").get<std::string>(),
                              b.at("type").get<std::string>(),
                              b.at("value").get<std::string>()});
    }
    n.line = line;
    return n;
}

}  // namespace

std::string pysnmp_missing() {
    const std::string install = ": install the Debian package " + kPackage;
    if (access(kPython.c_str(), X_OK) != 0) {
        return kPython + " is missing" + install;
    }
    // The modules the receiver uses: pysnmp 4.4's asyncore carrier is gone
    // from later versions.
    const ProcessResult r =
        run_process(kPython,
                    {"python3", "-I", "-c",
                     "import pysnmp.carrier.asyncore.dgram.udp6, "
                     "pysnmp.entity.rfc3413.ntfrcv"},
                    {}, 20000);
    // Python prints the exception on the last line of a traceback, so that line alone goes into
    // the message. Standard error can be empty, for instance when the time limit ended the import.
    if (!r.exited || r.status != 0) {
        const std::vector<std::string> lines = split_lines(r.err);
        return "pysnmp 4.4 is missing for " + kPython + install + " (" +
               (lines.empty() ? std::string("no message") : lines.back()) + ")";
    }
    return "";
}

PysnmpReceiver::PysnmpReceiver() : dir_(make_temp_dir()) {}

PysnmpReceiver::~PysnmpReceiver() {
    // The receiver is stopped first, so it no longer uses the directory when that is removed.
    stop();
    remove_tree(dir_);
}

// On false, port() is empty and the child may still be running; the next start(), stop() or the
// destructor ends it.
bool PysnmpReceiver::start(const std::string& address,
                           const std::vector<std::string>& communities,
                           const std::vector<PysnmpUser>& users,
                           int lifetime_s) {
    stop();
    output_.clear();
    notifications_.clear();
    failures_.clear();
    // The number gives each start its own files: the first uses receiver-1.json and errors-1.txt,
    // and errors() reads those of the latest start.
    const std::string n = std::to_string(++starts_);
    // It holds passphrases: readable by its owner alone.
    const std::string settings_path = dir_ + "/receiver-" + n + ".json";
    // The temporary stream closes at the end of this statement, so the settings are written out
    // before the child starts.
    std::ofstream(settings_path) << settings_of(communities, users).dump();
    chmod(settings_path.c_str(), 0600);
    err_path_ = dir_ + "/errors-" + n + ".txt";
    child_ =
        start_process_piped(kPython,
                            {"python3", "-I", PYSNMP_RECEIVER_SCRIPT, address,
                             settings_path, std::to_string(lifetime_s)},
                            {}, err_path_);
    std::string line;
    // The first line is plain text and not JSON, so it is read here without take_line(). "ready
    // 40001" sets port_ to "40001".
    if (!read_line(now_ms() + 20000, &line)) {
        return false;
    }
    output_ += line + "\n";
    const std::string ready = "ready ";
    if (line.rfind(ready, 0) != 0) {
        return false;
    }
    port_ = line.substr(ready.size());
    return true;
}

// A notification already queued is returned without reading, whatever the timeout.
std::optional<PysnmpNotification> PysnmpReceiver::next(int timeout_ms) {
    const long long deadline = now_ms() + timeout_ms;
    while (notifications_.empty()) {
        if (!take_line(deadline)) {
            return std::nullopt;
        }
    }
    PysnmpNotification n = notifications_.front();
    notifications_.pop_front();
    return n;
}

// The match is exact and uses up one failure: two equal failures satisfy two calls. Failures read
// before the call count as well.
bool PysnmpReceiver::wait_for_failure(const std::string& indication,
                                      int timeout_ms) {
    const long long deadline = now_ms() + timeout_ms;
    for (;;) {
        for (auto it = failures_.begin(); it != failures_.end(); ++it) {
            if (*it == indication) {
                failures_.erase(it);
                return true;
            }
        }
        if (!take_line(deadline)) {
            return false;
        }
    }
}

std::string PysnmpReceiver::errors() const { return read_file(err_path_); }

// Notifications, failures and output() survive until the next start(). pending_ is cleared so that
// half a line cannot run into the next receiver's first one.
void PysnmpReceiver::stop() {
    stop_process(&child_);
    port_.clear();
    pending_.clear();
}

bool PysnmpReceiver::read_line(long long deadline_ms, std::string* line) {
    for (;;) {
        // Buffered text comes before the deadline check, so a whole line already read is returned
        // even when time is up. With "a\nb" pending, this returns "a" and keeps "b".
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            *line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        const long long left = deadline_ms - now_ms();
        if (child_.out < 0 || left <= 0) {
            return false;
        }
        pollfd p = {child_.out, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        // Timed out or interrupted by a signal: the top of the loop works out the time left and
        // decides.
        if (ready <= 0) {
            continue;
        }
        char buf[4096];
        const ssize_t got = read(child_.out, buf, sizeof buf);
        if (got <= 0) {
            // The receiver has ended.
            return false;
        }
        // One read may bring several lines or a part of one, hence the search from the top again.
        pending_.append(buf, static_cast<size_t>(got));
    }
}

// True means that a line was consumed, not that it was filed, so callers check their queue again
// and loop.
bool PysnmpReceiver::take_line(long long deadline_ms) {
    std::string line;
    if (!read_line(deadline_ms, &line)) {
        return false;
    }
    output_ += line + "\n";
    // A line that is not what the receiver writes stays in output() only,
    // where the failing test shows it.
    try {
        const json j = json::parse(line);
        const std::string event = j.at("event").get<std::string>();
        if (event == "notification") {
            notifications_.push_back(notification_of(j, line));
        } else if (event == "failure") {
            failures_.push_back(j.at("indication").get<std::string>());
        }
    } catch (const json::exception&) {
    }
    return true;
}
