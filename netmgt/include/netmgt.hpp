// libnetmgt for C++ (C++20): a session as a move-only handle, a
// notification built with typed values, and results that say what went
// wrong.  Header-only over netmgt.h, so the library itself needs nothing
// but the C library; nothing here throws (apart from std::bad_alloc where
// the program allows it).
//
//   auto session = netmgt::Session::open("noc");
//   if (!session) { std::fprintf(stderr, "%s\n", session.error().text().c_str()); }
//   netmgt::Notification n("core-switch-1", 42, "linkmon", 2);
//   n.add("ifInOctets", netmgt::Counter{123})
//    .add("ifType", netmgt::ObjectId{1, 3, 6, 1, 2, 1, 2, 2, 1, 3})
//    .add("note", std::string_view("link flapped"));
//   if (netmgt::Result r = session.send(n); !r) { ... r.code(), r.text() ... }
#ifndef NETMGT_HPP
#define NETMGT_HPP

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "netmgt.h"

namespace netmgt {

// The value types of attributes, one per type code of netmgt.h.
struct Integer { int32_t value; };
struct Enumeration { int32_t value; };
struct Counter { uint32_t value; };
struct Gauge { uint32_t value; };
struct TimeTicks { uint32_t value; };  // hundredths of a second
struct UnixTime { uint32_t value; };   // seconds since 1970
struct Ipv4 { std::array<uint8_t, 4> octets; };  // Ipv4{192, 0, 2, 1}
struct Octets { std::span<const uint8_t> bytes; };

class ObjectId {
public:
    ObjectId(std::initializer_list<uint32_t> arcs) : arcs_(arcs) {}
    explicit ObjectId(std::vector<uint32_t> arcs) : arcs_(std::move(arcs)) {}
    const std::vector<uint32_t>& arcs() const { return arcs_; }

private:
    std::vector<uint32_t> arcs_;
};

// What a call came to: code 0 (NETMGT_OK) or an error code of netmgt.h,
// the 1-based attribute a refusal is about (else 0), and the library's text.
class [[nodiscard]] Result {
public:
    Result() = default;
    Result(int32_t code, int32_t attribute, std::string text)
        : code_(code), attribute_(attribute), text_(std::move(text)) {}
    static Result of(const NetmgtError& e, const char* text) {
        return Result(e.code, e.attribute, text != nullptr ? text : "");
    }

    explicit operator bool() const { return code_ == NETMGT_OK; }
    int32_t code() const { return code_; }
    int32_t attribute() const { return attribute_; }
    const std::string& text() const { return text_; }

private:
    int32_t code_ = NETMGT_OK;
    int32_t attribute_ = 0;
    std::string text_ = "no error";
};

// One notification: the origin, agent, group and priority of the trap and
// its attributes in order, each value in the byte order the library takes.
class Notification {
public:
    Notification(std::string origin, int32_t agent, std::string group,
                 int32_t priority)
        : origin_(std::move(origin)),
          agent_(agent),
          group_(std::move(group)),
          priority_(priority) {}

    Notification& add(std::string_view name, Integer v) {
        return add_scalar(name, NETMGT_INTEGER, v.value);
    }
    Notification& add(std::string_view name, Enumeration v) {
        return add_scalar(name, NETMGT_ENUMERATION, v.value);
    }
    Notification& add(std::string_view name, Counter v) {
        return add_scalar(name, NETMGT_COUNTER, v.value);
    }
    Notification& add(std::string_view name, Gauge v) {
        return add_scalar(name, NETMGT_GAUGE, v.value);
    }
    Notification& add(std::string_view name, TimeTicks v) {
        return add_scalar(name, NETMGT_TIMETICKS, v.value);
    }
    Notification& add(std::string_view name, UnixTime v) {
        return add_scalar(name, NETMGT_UNIX_TIME, v.value);
    }
    Notification& add(std::string_view name, float v) {
        return add_scalar(name, NETMGT_FLOAT, v);
    }
    // Network byte order: the first octet first.
    Notification& add(std::string_view name, Ipv4 v) {
        return add_bytes(name, NETMGT_IP_ADDRESS, v.octets.data(), 4);
    }
    Notification& add(std::string_view name, Octets v) {
        return add_bytes(name, NETMGT_OCTET_STRING, v.bytes.data(),
                         v.bytes.size());
    }
    // Characters; the library counts the NUL that ends them.
    Notification& add(std::string_view name, std::string_view text) {
        Attribute& a = push(name, NETMGT_STRING);
        a.bytes.assign(text.begin(), text.end());
        a.bytes.push_back(0);
        return *this;
    }
    Notification& add(std::string_view name, const char* text) {
        return add(name, std::string_view(text));
    }
    Notification& add(std::string_view name, const ObjectId& oid) {
        const std::vector<uint32_t>& arcs = oid.arcs();
        return add_bytes(name, NETMGT_OBJECT_ID, arcs.data(),
                         arcs.size() * sizeof(uint32_t));
    }

    const std::string& origin() const { return origin_; }
    int32_t agent() const { return agent_; }
    const std::string& group() const { return group_; }
    int32_t priority() const { return priority_; }
    size_t size() const { return attributes_.size(); }

    // The C view, valid while the notification lives unchanged; a refusal
    // that the view cannot carry (a name of more than 127 bytes) comes as
    // a Result instead.
    Result records(std::vector<AttributeRecord>* out) const {
        out->clear();
        out->reserve(attributes_.size());
        for (size_t i = 0; i < attributes_.size(); i++) {
            const Attribute& a = attributes_[i];
            AttributeRecord r{};
            if (a.name.size() >= sizeof r.name) {
                return Result(NETMGT_ERR_NAME, static_cast<int32_t>(i + 1),
                              "attribute " + std::to_string(i + 1) +
                                  ": name longer than 127 bytes");
            }
            std::memcpy(r.name, a.name.data(), a.name.size());
            r.type = a.type;
            r.length = static_cast<int32_t>(a.bytes.size());
            r.value = a.bytes.data();
            out->push_back(r);
        }
        return Result();
    }

private:
    struct Attribute {
        std::string name;
        int32_t type;
        std::vector<uint8_t> bytes;
    };

    Attribute& push(std::string_view name, int32_t type) {
        attributes_.push_back(Attribute{std::string(name), type, {}});
        return attributes_.back();
    }
    template <typename T>
    Notification& add_scalar(std::string_view name, int32_t type, T value) {
        static_assert(sizeof value == 4);
        return add_bytes(name, type, &value, sizeof value);
    }
    Notification& add_bytes(std::string_view name, int32_t type,
                            const void* bytes, size_t n) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        push(name, type).bytes.assign(p, p + n);
        return *this;
    }

    std::string origin_;
    int32_t agent_;
    std::string group_;
    int32_t priority_;
    std::vector<Attribute> attributes_;
};

// A session of netmgt.h: move-only, closed when it goes.  Used by one
// thread at a time; any number of sessions on any threads.
class Session {
public:
    using Done = std::function<void(const Result&)>;

    // Opens a session (see netmgt_session_open); test it with its bool.
    [[nodiscard]] static Session open(
        const char* destination,
        std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return Session(netmgt_session_open(destination, timeval_of(timeout)));
    }

    Session(Session&& other) noexcept
        : session_(std::exchange(other.session_, nullptr)) {}
    Session& operator=(Session&& other) noexcept {
        if (this != &other) {
            netmgt_session_close(session_);
            session_ = std::exchange(other.session_, nullptr);
        }
        return *this;
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() { netmgt_session_close(session_); }

    // Whether the session opened and can send.
    explicit operator bool() const {
        return session_ != nullptr &&
               netmgt_session_error(session_)->code == NETMGT_OK;
    }

    // The result of the session's last call (of its opening, at first).
    Result error() const {
        return Result::of(*netmgt_session_error(session_),
                          netmgt_session_strerror(session_));
    }

    // Sends n and waits as netmgt_session_send does.
    Result send(const Notification& n,
                std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::vector<AttributeRecord> records;
        if (Result r = n.records(&records); !r) {
            return r;
        }
        const NetmgtNotification c = view(n, records);
        netmgt_session_send(session_, &c, timeval_of(timeout));
        return error();
    }

    // Queues n; done is called once from process() or when the session
    // closes (see netmgt_session_post).
    Result post(const Notification& n, std::chrono::milliseconds timeout,
                Done done) {
        std::vector<AttributeRecord> records;
        if (Result r = n.records(&records); !r) {
            return r;
        }
        auto* callback = new (std::nothrow) Done(std::move(done));
        if (callback == nullptr) {
            return Result(NETMGT_ERR_NO_MEMORY, 0, "out of memory");
        }
        const NetmgtNotification c = view(n, records);
        if (netmgt_session_post(session_, &c, timeval_of(timeout), &called,
                                callback) == 0) {
            delete callback;
        }
        return error();
    }

    int fd() const { return netmgt_session_fd(session_); }
    int32_t next_ms() const { return netmgt_session_next_ms(session_); }
    int32_t process() { return netmgt_session_process(session_); }

    netmgt_session* get() const { return session_; }

private:
    explicit Session(netmgt_session* s) : session_(s) {}

    static timeval timeval_of(std::chrono::milliseconds t) {
        const auto ms = t.count();
        return timeval{static_cast<time_t>(ms / 1000),
                       static_cast<suseconds_t>(ms % 1000 * 1000)};
    }

    static NetmgtNotification view(const Notification& n,
                                   const std::vector<AttributeRecord>& records) {
        NetmgtNotification c = NETMGT_NOTIFICATION_INIT;
        c.origin = n.origin().c_str();
        c.agent = n.agent();
        c.group = n.group().c_str();
        c.priority = n.priority();
        c.attributes = records.data();
        c.attribute_count = records.size();
        return c;
    }

    static void called(void* context, const NetmgtError* result,
                       const char* text) {
        auto* callback = static_cast<Done*>(context);
        (*callback)(Result::of(*result, text));
        delete callback;
    }

    netmgt_session* session_;
};

}  // namespace netmgt

#endif
