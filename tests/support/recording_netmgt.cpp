// A stand-in libnetmgt.so that watches the program: the dynamic loader
// picks it up in place of the real library (LD_LIBRARY_PATH).
//
// Every call is appended as one line to the file named by NETMGT_RECORD;
// texts and value bytes are written in hex after "x:" so that any byte
// survives.  NETMGT_FAIL names the call to fail: "start", "build:N" (the
// N-th build, from 1) or "send"; NETMGT_FAIL_CODE and NETMGT_FAIL_TEXT are
// the error code and text it reports.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "netmgt.h"

namespace {

// What netmgt_error.code becomes once the text was fetched, so that a
// caller reading the code after netmgt_sperror prints this instead.
constexpr int32_t kCodeAfterText = -424242;

int builds = 0;
std::string error_text = "no error";

std::string hex(const void* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "x:";
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < n; i++) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

std::string hex(const char* text) {
    return text == nullptr ? std::string("null") : hex(text, std::strlen(text));
}

void record(const std::string& line) {
    const char* path = std::getenv("NETMGT_RECORD");
    if (path == nullptr) {
        return;
    }
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::perror("recording libnetmgt: write");
    }
    close(fd);
}

bool should_fail(const std::string& call) {
    const char* fail = std::getenv("NETMGT_FAIL");
    return fail != nullptr && call == fail;
}

int32_t result_of(const std::string& call) {
    if (!should_fail(call)) {
        netmgt_error = NetmgtError{};
        error_text = "no error";
        return 1;
    }
    const char* code = std::getenv("NETMGT_FAIL_CODE");
    const char* text = std::getenv("NETMGT_FAIL_TEXT");
    netmgt_error = NetmgtError{code != nullptr ? std::atoi(code) : 1, 7, 8};
    error_text = text != nullptr ? text : "failure";
    return 0;
}

std::string number(long long v) {
    return std::to_string(v);
}

}  // namespace

extern "C" {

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

const char* netmgt_sperror(void) {
    record("sperror");
    netmgt_error.code = kCodeAfterText;
    return error_text.c_str();
}

}  // extern "C"
