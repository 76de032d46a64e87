// A stand-in libnetmgt.so that watches the program: the dynamic loader
// picks it up in place of the real library (LD_LIBRARY_PATH).
//
// Every call is appended as one line to the file named by NETMGT_RECORD;
// texts and value bytes are written in hex after "x:" so that any byte
// survives.  NETMGT_FAIL names the call to fail: "start", "build:N" (the
// N-th build, from 1), "send", "session_open" or "session_send";
// NETMGT_FAIL_CODE and NETMGT_FAIL_TEXT are the error code and text it
// reports.  Sessions are linked into a test of their own: a posted
// notification's callback is called by process (code 0) or close (code
// 16), and a session with a log has it called once per send and post.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "netmgt.h"
#include "support/hex.h"

namespace {

// What netmgt_error.code becomes once the text was fetched, so that a
// caller reading the code after netmgt_sperror prints this instead.
constexpr int32_t kCodeAfterText = -424242;

// Counts netmgt_build_report calls for the whole process and is never reset. It goes up before the
// comparison, so the first build is "build:1", and a build that is made to fail uses up its number
// too.
int builds = 0;
// Backs the pointer netmgt_sperror hands out, so that pointer holds only until result_of next
// assigns the text.
std::string error_text = "no error";

std::string hex(const void* bytes, size_t n) { return "x:" + hex_of(bytes, n); }

// A null pointer becomes the bare word "null" and an empty string becomes "x:", so a test can tell
// the two apart; the text "null" itself would appear as hex.
std::string hex(const char* text) {
    return text == nullptr ? std::string("null") : hex(text, std::strlen(text));
}

// Opens, appends and closes on every call, so no line waits in a buffer and would be lost if the
// program crashed or left by _exit. Without NETMGT_RECORD nothing is written, but the calls still
// return their results.
void record(const std::string& line) {
    const char* path = std::getenv("NETMGT_RECORD");
    if (path == nullptr) {
        return;
    }
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    // The newline goes into the same write as the line: with O_APPEND, each call then adds its
    // line at the file's end in one step.
    std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) !=
        static_cast<ssize_t>(text.size())) {
        std::perror("recording libnetmgt: write");
    }
    close(fd);
}

// Compares the whole name, so "build:1" does not also fail build 12.
bool should_fail(const std::string& call) {
    const char* fail = std::getenv("NETMGT_FAIL");
    return fail != nullptr && call == fail;
}

// Decides the outcome of a call and sets netmgt_error and error_text either way, so a success
// wipes what an earlier failure left. Callers record first, which is why a call made to fail still
// has its line.
int32_t result_of(const std::string& call) {
    if (!should_fail(call)) {
        netmgt_error = NetmgtError{};
        error_text = "no error";
        return 1;
    }
    const char* code = std::getenv("NETMGT_FAIL_CODE");
    const char* text = std::getenv("NETMGT_FAIL_TEXT");
    // Without NETMGT_FAIL_CODE the code is 1. The other two members get fixed non-zero values,
    // which sets them apart from the zeros a success leaves.
    netmgt_error = NetmgtError{code != nullptr ? std::atoi(code) : 1, 7, 8};
    error_text = text != nullptr ? text : "failure";
    return 0;
}

std::string number(long long v) { return std::to_string(v); }

// Writes each record as name, type, length and value. A null array gives "[]" whatever n says.
std::string records(const AttributeRecord* r, size_t n) {
    std::string out = "[";
    for (size_t i = 0; r != nullptr && i < n; i++) {
        // The length is recorded as the caller gave it, but bytes are read only for a positive
        // length and a non-null value: length -1 is written as "-1 x:".
        const size_t value_len =
            r[i].length > 0 && r[i].value != nullptr ? r[i].length : 0;
        // The name is a fixed array that may be full and have no terminator, hence strnlen with
        // its size.
        out += (i == 0 ? "" : ",") +
               hex(r[i].name, strnlen(r[i].name, sizeof r[i].name)) + " " +
               number(r[i].type) + " " + number(r[i].length) + " " +
               hex(r[i].value, value_len);
    }
    return out + "]";
}

std::string notification(const NetmgtNotification* n) {
    if (n == nullptr) {
        return "null";
    }
    return "size=" + number(static_cast<long long>(n->size)) +
           " origin=" + hex(n->origin) + " agent=" + number(n->agent) +
           " group=" + hex(n->group) + " priority=" + number(n->priority) +
           " oid=" + hex(n->notification_oid) +
           " attributes=" + records(n->attributes, n->attribute_count) +
           " bindings=" + records(n->bindings, n->binding_count);
}

// The null entry in keywords ends both lists; values is read at the same indexes and its own end
// is not looked for. The keyword "12" with an empty value gives "[x:3132=x:]".
std::string pairs(const char* const* keywords, const char* const* values) {
    std::string out = "[";
    for (size_t i = 0; keywords != nullptr && keywords[i] != nullptr; i++) {
        out += (i == 0 ? "" : ",") + hex(keywords[i]) + "=" +
               (values != nullptr ? hex(values[i]) : std::string("null"));
    }
    return out + "]";
}

}  // namespace

// Defined outside the unnamed namespace because netmgt.h names this type in its functions. Each
// session keeps its own copy of the last error, so calls on another session or through the global
// functions do not change it.
struct netmgt_session {
    struct Posted {
        netmgt_done_fn done;
        void* context;
    };
    NetmgtError error{};
    std::string text = "no error";
    std::vector<Posted> posted;
    netmgt_log_fn log = nullptr;
    void* log_context = nullptr;
    uint64_t sent = 0;
};

namespace {

// Hands back a session even when the open is made to fail; the caller learns of it from
// netmgt_session_error and must still close the session.
netmgt_session* recorded_open(const std::string& line) {
    record(line);
    auto* s = new netmgt_session;
    if (result_of("session_open") == 0) {
        s->error = netmgt_error;
        s->text = error_text;
    }
    return s;
}

// Stores the outcome in the session before calling the log, so a log function that asks for the
// session's error sees this call's. The message passed to it lives only until it returns.
int32_t session_result(netmgt_session* s, const std::string& call) {
    const int32_t ok = result_of(call);
    s->error = ok != 0 ? NetmgtError{} : netmgt_error;
    s->text = error_text;
    if (s->log != nullptr) {
        s->log(s->log_context, 1, ("recorded " + call).c_str());
    }
    return ok;
}

void call_back(netmgt_session* s, int32_t code, const char* text) {
    std::vector<netmgt_session::Posted> posted;
    // The list is emptied before any callback runs: a callback that posts again adds to s->posted,
    // not to the vector being walked, and its entry waits for the next round. Callbacks run in
    // posting order, and e is valid only during them.
    posted.swap(s->posted);
    const NetmgtError e{code, 0, 0};
    for (const netmgt_session::Posted& p : posted) {
        p.done(p.context, &e, text);
    }
}

}  // namespace

extern "C" {

const char* netmgt_version(void) { return "recording"; }

netmgt_session* netmgt_session_open(const char* destination,
                                    struct timeval timeout) {
    return recorded_open("session_open " + hex(destination) + " " +
                         number(timeout.tv_sec) + " " +
                         number(timeout.tv_usec));
}

netmgt_session* netmgt_session_open_with(const char* destination,
                                         const char* const* keywords,
                                         const char* const* values,
                                         struct timeval timeout) {
    return recorded_open("session_open_with " + hex(destination) + " " +
                         pairs(keywords, values) + " " +
                         number(timeout.tv_sec) + " " +
                         number(timeout.tv_usec));
}

netmgt_session* netmgt_session_start(const char* destination,
                                     const char* const* keywords,
                                     const char* const* values,
                                     struct timeval timeout) {
    return recorded_open(
        "session_start " + hex(destination) + " " + pairs(keywords, values) +
        " " + number(timeout.tv_sec) + " " + number(timeout.tv_usec));
}

// Points into the session, so it shows the newest result at each read and ends with
// netmgt_session_close.
const NetmgtError* netmgt_session_error(const netmgt_session* s) {
    return &s->error;
}

const char* netmgt_session_strerror(const netmgt_session* s) {
    return s->text.c_str();
}

int32_t netmgt_session_send(netmgt_session* s, const NetmgtNotification* n,
                            struct timeval timeout) {
    record("session_send " + notification(n) + " " + number(timeout.tv_sec));
    // Counted before the outcome is known, so a send that is made to fail counts too.
    s->sent++;
    return session_result(s, "session_send");
}

int32_t netmgt_session_post(netmgt_session* s, const NetmgtNotification* n,
                            struct timeval timeout, netmgt_done_fn done,
                            void* context) {
    record("session_post " + notification(n) + " " + number(timeout.tv_sec));
    s->posted.push_back(netmgt_session::Posted{done, context});
    s->sent++;
    return session_result(s, "session_post");
}

// poll skips a negative descriptor, so an event loop written for the real library still works and
// merely waits for its time-out.
int netmgt_session_fd(const netmgt_session*) { return -1; }

// 0 tells the event loop to call process at once because callbacks are waiting; -1 says that
// nothing is due.
int32_t netmgt_session_next_ms(const netmgt_session* s) {
    return s->posted.empty() ? -1 : 0;
}

int32_t netmgt_session_process(netmgt_session* s) {
    // Taken first, because call_back empties the list.
    const auto called = static_cast<int32_t>(s->posted.size());
    call_back(s, NETMGT_OK, "no error");
    return called;
}

// A null session returns before record, so it leaves no line. Callbacks come before the delete,
// since they may still use the session.
void netmgt_session_close(netmgt_session* s) {
    if (s == nullptr) {
        return;
    }
    record("session_close");
    call_back(s, NETMGT_ERR_CLOSED, "closed before delivery");
    delete s;
}

void netmgt_session_set_log(netmgt_session* s, netmgt_log_fn fn,
                            void* context) {
    record(std::string("session_set_log ") + (fn != nullptr ? "fn" : "null"));
    s->log = fn;
    s->log_context = context;
}

int32_t netmgt_session_stats(const netmgt_session* s, NetmgtStats* stats) {
    stats->sent = s->sent;
    return 1;
}

NetmgtError netmgt_error;

int32_t netmgt_start_trap(const char* origin, int32_t agent, int32_t reserved,
                          const char* group, const char* destination,
                          int32_t service, int32_t version, int32_t priority,
                          struct timeval timeout) {
    record("start " + hex(origin) + " " + number(agent) + " " +
           number(reserved) + " " + hex(group) + " " + hex(destination) + " " +
           number(service) + " " + number(version) + " " + number(priority) +
           " " + number(timeout.tv_sec) + " " + number(timeout.tv_usec));
    return result_of("start");
}

// The status pointer is only noted as given or null; nothing is stored through it.
int32_t netmgt_build_report(AttributeRecord r, int32_t* status) {
    size_t name_len = strnlen(r.name, sizeof r.name);
    size_t value_len = r.length > 0 && r.value != nullptr ? r.length : 0;
    record("build " + hex(r.name, name_len) + " " + number(r.type) + " " +
           number(r.length) + " " + hex(r.value, value_len) + " " +
           (status != nullptr ? "status" : "null"));
    return result_of("build:" + number(++builds));
}

int32_t netmgt_send_report(struct timeval timeout, int32_t flags,
                           int32_t hint) {
    record("send " + number(timeout.tv_sec) + " " + number(timeout.tv_usec) +
           " " + number(flags) + " " + number(hint));
    return result_of("send");
}

// Only the code is replaced. The text and the other members stay, so a second call returns the
// same text.
const char* netmgt_sperror(void) {
    record("sperror");
    netmgt_error.code = kCodeAfterText;
    return error_text.c_str();
}

}  // extern "C"
