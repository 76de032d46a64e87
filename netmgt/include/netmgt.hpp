// libnetmgt for C++ (C++20): a session as a move-only handle, a
// notification built with typed values, and results that say what went
// wrong.  Header-only over netmgt.h, so the library itself needs nothing
// but the C library.  Nothing here throws but std::bad_alloc where the
// program allows it, and what the program's own callbacks throw:
// Session::process, send and post throw that again once the library's C
// frames are left behind (see netmgt++(3)).
//
//   auto session = netmgt::Session::open("noc", {{"notify", "inform"}});
//   if (!session) { std::fprintf(stderr, "%s\n",
//   session.error().text().c_str()); } netmgt::Notification n("core-switch-1",
//   42, "linkmon", 2); n.add("errorCount", 3)                       // INTEGER
//    .add("ifInOctets", netmgt::Counter{123})    // unsigned: named
//    .add("ifType", netmgt::ObjectId{1, 3, 6, 1, 2, 1, 2, 2, 1, 3})
//    .add("note", "link flapped");
//   if (netmgt::Result r = session.send(n); !r) { ... r.code(), r.text() ... }
//
//   auto down = netmgt::Notification::of({1, 3, 6, 1, 6, 3, 1, 1, 5, 3});
//   down.bind({1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 2}, 2)  // ifIndex.2
//       .bind({1, 3, 6, 1, 2, 1, 2, 2, 1, 7, 2}, 1)  // ifAdminStatus.2
//       .bind({1, 3, 6, 1, 2, 1, 2, 2, 1, 8, 2}, 2); // ifOperStatus.2
#ifndef NETMGT_HPP
#define NETMGT_HPP

#include <array>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <initializer_list>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "netmgt.h"

namespace netmgt {

// The value types of attributes and bindings, one per type code of
// netmgt.h.  A plain signed integer that fits 32 bits is an Integer and a
// float or double a float, without naming them; every other number names
// its type.
struct Integer {
    int32_t value;
};
struct Enumeration {
    int32_t value;
};
struct Counter {
    uint32_t value;
};
struct Counter64 {
    uint64_t value;
};
struct Gauge {
    uint32_t value;
};
struct TimeTicks {
    uint32_t value;
};  // hundredths of a second
struct UnixTime {
    uint32_t value;
};  // seconds since 1970
struct Ipv4 {
    std::array<uint8_t, 4> octets;
};  // Ipv4{192, 0, 2, 1}
struct Octets {
    std::span<const uint8_t> bytes;
};

class ObjectId {
public:
    ObjectId(std::initializer_list<uint32_t> arcs) : arcs_(arcs) {}
    explicit ObjectId(std::vector<uint32_t> arcs) : arcs_(std::move(arcs)) {}
    const std::vector<uint32_t>& arcs() const { return arcs_; }

    // Dotted decimal, as netmgt.h takes object identifiers by name.
    std::string text() const {
        std::string out;
        for (size_t k = 0; k < arcs_.size(); k++) {
            out += (k == 0 ? "" : ".") + std::to_string(arcs_[k]);
        }
        return out;
    }

private:
    std::vector<uint32_t> arcs_;
};

namespace detail {

// A value as the library takes it: its type code and its bytes.
struct Encoded {
    int32_t type;
    std::vector<uint8_t> bytes;
};

template <typename T>
Encoded scalar(int32_t type, T value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    return Encoded{type, std::vector<uint8_t>(p, p + sizeof value)};
}

template <typename T>
inline constexpr bool is_character =
    std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
    std::is_same_v<T, unsigned char> || std::is_same_v<T, wchar_t> ||
    std::is_same_v<T, char8_t> || std::is_same_v<T, char16_t> ||
    std::is_same_v<T, char32_t>;

// The numbers that need no name: signed integers of at most 32 bits.
template <typename T>
concept plain_integer =
    std::is_integral_v<T> && std::is_signed_v<T> && !is_character<T> &&
    sizeof(T) <= 4;

// The numbers that do.  Notification's add and bind are deleted for them
// and return one of the types below, whose name the compiler's message
// shows: it says what to write instead.
template <typename T>
concept boolean = std::is_same_v<T, bool>;
template <typename T>
concept character = is_character<T>;
template <typename T>
concept unsigned_number =
    std::is_integral_v<T> && std::is_unsigned_v<T> && !is_character<T> &&
    !std::is_same_v<T, bool>;
template <typename T>
concept integer_of_64_bits =
    std::is_integral_v<T> && std::is_signed_v<T> && !is_character<T> &&
    sizeof(T) > 4;

struct bool_needs_a_named_type_Integer_or_Enumeration {};
struct character_needs_Integer_or_text_as_a_string {};
struct unsigned_needs_Counter_Gauge_TimeTicks_UnixTime_or_Counter64 {};
struct integer_of_64_bits_needs_Counter64_or_Integer {};

inline Encoded encode(Integer v) { return scalar(NETMGT_INTEGER, v.value); }
inline Encoded encode(Enumeration v) {
    return scalar(NETMGT_ENUMERATION, v.value);
}
inline Encoded encode(Counter v) { return scalar(NETMGT_COUNTER, v.value); }
inline Encoded encode(Counter64 v) { return scalar(NETMGT_COUNTER64, v.value); }
inline Encoded encode(Gauge v) { return scalar(NETMGT_GAUGE, v.value); }
inline Encoded encode(TimeTicks v) { return scalar(NETMGT_TIMETICKS, v.value); }
inline Encoded encode(UnixTime v) { return scalar(NETMGT_UNIX_TIME, v.value); }
// Network byte order: the first octet first.
inline Encoded encode(Ipv4 v) {
    return Encoded{NETMGT_IP_ADDRESS,
                   std::vector<uint8_t>(v.octets.begin(), v.octets.end())};
}
inline Encoded encode(Octets v) {
    return Encoded{NETMGT_OCTET_STRING,
                   std::vector<uint8_t>(v.bytes.begin(), v.bytes.end())};
}
// Characters; the library counts the NUL that ends them.
inline Encoded encode(std::string_view text) {
    Encoded e{NETMGT_STRING, std::vector<uint8_t>(text.begin(), text.end())};
    e.bytes.push_back(0);
    return e;
}
inline Encoded encode(const char* text) {
    return encode(std::string_view(text));
}
inline Encoded encode(const std::string& text) {
    return encode(std::string_view(text));
}
inline Encoded encode(const ObjectId& oid) {
    const std::vector<uint32_t>& arcs = oid.arcs();
    const auto* p = reinterpret_cast<const uint8_t*>(arcs.data());
    return Encoded{NETMGT_OBJECT_ID,
                   std::vector<uint8_t>(p, p + arcs.size() * sizeof(uint32_t))};
}
template <plain_integer T>
Encoded encode(T v) {
    return scalar(NETMGT_INTEGER, static_cast<int32_t>(v));
}
template <std::floating_point T>
Encoded encode(T v) {
    return scalar(NETMGT_FLOAT, static_cast<float>(v));
}
}  // namespace detail

// Whether add() and bind() take a value of type T.
template <typename T>
concept Value = requires(const T& v) {
    detail::encode(v);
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

// One notification: the origin, agent, group and priority of the trap, or
// a notification named by its OID (of), with its bindings named by OID
// and its attributes, in order, each value in the byte order the library
// takes.
class Notification {
public:
    Notification(std::string origin, int32_t agent, std::string group,
                 int32_t priority)
        : origin_(std::move(origin)),
          has_origin_(true),
          agent_(agent),
          group_(std::move(group)),
          priority_(priority) {}

    // A notification of that OID (such as linkDown, 1.3.6.1.6.3.1.1.5.3),
    // without origin, group or priority.
    static Notification of(const ObjectId& oid) {
        Notification n;
        n.notification_oid_ = oid.text();
        return n;
    }

    // An attribute named under the library's enterprise.
    template <Value V>
    Notification& add(std::string_view name, const V& value) {
        attributes_.push_back(Entry{std::string(name), detail::encode(value)});
        return *this;
    }

    // The numbers that need a named type (see detail::boolean and after).
    template <detail::boolean V>
    detail::bool_needs_a_named_type_Integer_or_Enumeration add(std::string_view,
                                                               V) = delete;
    template <detail::character V>
    detail::character_needs_Integer_or_text_as_a_string add(std::string_view,
                                                            V) = delete;
    template <detail::unsigned_number V>
    detail::unsigned_needs_Counter_Gauge_TimeTicks_UnixTime_or_Counter64 add(
        std::string_view, V) = delete;
    template <detail::integer_of_64_bits V>
    detail::integer_of_64_bits_needs_Counter64_or_Integer add(std::string_view,
                                                              V) = delete;

    // A binding of the given instance OID (ifIndex.2 is
    // {1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 2}).
    template <Value V>
    Notification& bind(const ObjectId& instance, const V& value) {
        bindings_.push_back(Entry{instance.text(), detail::encode(value)});
        return *this;
    }

    template <detail::boolean V>
    detail::bool_needs_a_named_type_Integer_or_Enumeration bind(const ObjectId&,
                                                                V) = delete;
    template <detail::character V>
    detail::character_needs_Integer_or_text_as_a_string bind(const ObjectId&,
                                                             V) = delete;
    template <detail::unsigned_number V>
    detail::unsigned_needs_Counter_Gauge_TimeTicks_UnixTime_or_Counter64 bind(
        const ObjectId&, V) = delete;
    template <detail::integer_of_64_bits V>
    detail::integer_of_64_bits_needs_Counter64_or_Integer bind(const ObjectId&,
                                                               V) = delete;

    const std::string& origin() const { return origin_; }
    int32_t agent() const { return agent_; }
    const std::string& group() const { return group_; }
    int32_t priority() const { return priority_; }
    size_t size() const { return attributes_.size(); }
    size_t binding_count() const { return bindings_.size(); }

    // The C view of the attributes, valid while the notification lives
    // unchanged; a name of more than 127 bytes, which the view cannot
    // carry, comes as a Result instead.
    Result records(std::vector<AttributeRecord>* out) const {
        return view_of(attributes_, "attribute", out);
    }
    Result binding_records(std::vector<AttributeRecord>* out) const {
        return view_of(bindings_, "binding", out);
    }

    // The C notification over records and bindings made by the calls above.
    NetmgtNotification view(
        const std::vector<AttributeRecord>& records,
        const std::vector<AttributeRecord>& bindings) const {
        NetmgtNotification c = NETMGT_NOTIFICATION_INIT;
        c.origin = has_origin_ ? origin_.c_str() : nullptr;
        c.agent = agent_;
        c.group = has_origin_ ? group_.c_str() : nullptr;
        c.priority = priority_;
        c.attributes = records.data();
        c.attribute_count = records.size();
        c.notification_oid =
            notification_oid_.empty() ? nullptr : notification_oid_.c_str();
        c.bindings = bindings.data();
        c.binding_count = bindings.size();
        return c;
    }

private:
    struct Entry {
        std::string name;
        detail::Encoded value;
    };

    Notification() = default;

    static Result view_of(const std::vector<Entry>& entries, const char* what,
                          std::vector<AttributeRecord>* out) {
        out->clear();
        out->reserve(entries.size());
        for (size_t i = 0; i < entries.size(); i++) {
            const Entry& e = entries[i];
            AttributeRecord r{};
            if (e.name.size() >= sizeof r.name) {
                return Result(NETMGT_ERR_NAME, static_cast<int32_t>(i + 1),
                              std::string(what) + " " + std::to_string(i + 1) +
                                  ": name longer than 127 bytes");
            }
            std::memcpy(r.name, e.name.data(), e.name.size());
            r.type = e.value.type;
            r.length = static_cast<int32_t>(e.value.bytes.size());
            r.value = e.value.bytes.data();
            out->push_back(r);
        }
        return Result();
    }

    std::string origin_;
    bool has_origin_ = false;
    int32_t agent_ = 0;
    std::string group_;
    int32_t priority_ = 0;
    std::string notification_oid_;
    std::vector<Entry> attributes_;
    std::vector<Entry> bindings_;
};

// A callable that may be move-only, called at most once with a Result
// (std::move_only_function is C++23).
class Callback {
public:
    Callback() = default;
    template <typename F>
    requires(!std::is_same_v<std::decay_t<F>, Callback> &&
             std::is_invocable_v<std::decay_t<F>&, const Result&>)
        Callback(F&& f)  // NOLINT: converting, as std::function does
        : held_(new Held<std::decay_t<F>>(std::forward<F>(f))) {}
    Callback(Callback&& other) noexcept
        : held_(std::exchange(other.held_, nullptr)) {}
    Callback& operator=(Callback&& other) noexcept {
        if (this != &other) {
            delete held_;
            held_ = std::exchange(other.held_, nullptr);
        }
        return *this;
    }
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;
    ~Callback() { delete held_; }

    explicit operator bool() const { return held_ != nullptr; }
    void operator()(const Result& r) { held_->call(r); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void call(const Result& r) = 0;
    };
    template <typename F>
    struct Held final : Base {
        explicit Held(F&& f) : function(std::move(f)) {}
        explicit Held(const F& f) : function(f) {}
        void call(const Result& r) override { function(r); }
        F function;
    };

    Base* held_ = nullptr;
};

// A keyword of a destination block of netmgt.conf(5) and its value, for
// Session::open and Session::start; both are read during the call only.
struct Setting {
    const char* keyword;
    const char* value;
};

// A session of netmgt.h: move-only, closed when it goes.  Used by one
// thread at a time; any number of sessions on any threads.
class Session {
public:
    using Done = Callback;
    // Called with each debug line (see netmgt_session_set_log).
    using Log = std::function<void(int level, std::string_view line)>;

    // Opens a session (see netmgt_session_open_with); test it with its
    // bool.
    [[nodiscard]] static Session open(
        const char* destination,
        std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return Session(netmgt_session_open(destination, timeval_of(timeout)));
    }
    [[nodiscard]] static Session open(
        const char* destination, std::initializer_list<Setting> settings,
        std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const Arrays a(settings);
        return Session(netmgt_session_open_with(
            destination, a.keywords(), a.values(), timeval_of(timeout)));
    }
    // Returns at once; the look-up goes on (see netmgt_session_start).
    [[nodiscard]] static Session start(
        const char* destination, std::initializer_list<Setting> settings = {},
        std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const Arrays a(settings);
        return Session(netmgt_session_start(destination, a.keywords(),
                                            a.values(), timeval_of(timeout)));
    }

    Session(Session&& other) noexcept
        : session_(std::exchange(other.session_, nullptr)),
          shared_(std::exchange(other.shared_, nullptr)),
          moved_(std::exchange(other.moved_, true)) {}
    Session& operator=(Session&& other) noexcept {
        if (this != &other) {
            close();
            session_ = std::exchange(other.session_, nullptr);
            shared_ = std::exchange(other.shared_, nullptr);
            moved_ = std::exchange(other.moved_, true);
        }
        return *this;
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() { close(); }

    // Whether the session opened and can send.
    explicit operator bool() const {
        return session_ != nullptr &&
               netmgt_session_error(session_)->code == NETMGT_OK;
    }

    // The result of the session's last call (of its opening, at first).
    Result error() const {
        if (moved_) {
            return not_open();
        }
        return Result::of(*netmgt_session_error(session_),
                          netmgt_session_strerror(session_));
    }

    // Sends n and waits as netmgt_session_send does.
    Result send(const Notification& n,
                std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        if (moved_) {
            return not_open();
        }
        std::vector<AttributeRecord> records;
        std::vector<AttributeRecord> bindings;
        if (Result r = views(n, &records, &bindings); !r) {
            return r;
        }
        const NetmgtNotification c = n.view(records, bindings);
        netmgt_session_send(session_, &c, timeval_of(timeout));
        throw_pending();
        return error();
    }

    // Queues n; done (which may be move-only) is called once from
    // process() or when the session closes (see netmgt_session_post).
    Result post(const Notification& n, std::chrono::milliseconds timeout,
                Done done) {
        if (moved_) {
            return not_open();
        }
        std::vector<AttributeRecord> records;
        std::vector<AttributeRecord> bindings;
        if (Result r = views(n, &records, &bindings); !r) {
            return r;
        }
        auto* job = new (std::nothrow) Posted{std::move(done), shared_};
        if (job == nullptr) {
            return Result(NETMGT_ERR_NO_MEMORY, 0, "out of memory");
        }
        const NetmgtNotification c = n.view(records, bindings);
        if (netmgt_session_post(session_, &c, timeval_of(timeout), &called,
                                job) == 0) {
            delete job;
        }
        throw_pending();
        return error();
    }

    // Takes the session's debug lines (made when the keyword debug or
    // NETMGT_DEBUG asks for them); an empty log gives them back to
    // standard error.
    void set_log(Log log) {
        if (shared_ == nullptr) {
            return;
        }
        shared_->log = std::move(log);
        netmgt_session_set_log(session_, shared_->log ? &logged : nullptr,
                               shared_);
    }

    // The session's counts (see netmgt_session_stats); all zero for a
    // session that is not open.
    NetmgtStats stats() const {
        NetmgtStats s = NETMGT_STATS_INIT;
        netmgt_session_stats(session_, &s);
        return s;
    }

    int fd() const { return netmgt_session_fd(session_); }
    int32_t next_ms() const { return netmgt_session_next_ms(session_); }
    // Calls the callbacks of what is decided; what the first of them threw
    // is thrown again here, once the library is done.
    int32_t process() {
        const int32_t called = netmgt_session_process(session_);
        throw_pending();
        return called;
    }

    netmgt_session* get() const { return session_; }

private:
    // What the callbacks and the log reach, at one address however often
    // the Session moves.
    struct Shared {
        std::exception_ptr thrown;  // the first a callback threw
        Log log;
    };
    struct Posted {
        Done done;
        Shared* shared;
    };

    // The C arrays of a settings list, NULL-terminated.
    class Arrays {
    public:
        explicit Arrays(std::initializer_list<Setting> settings) {
            for (const Setting& s : settings) {
                keywords_.push_back(s.keyword);
                values_.push_back(s.value);
            }
            keywords_.push_back(nullptr);
            values_.push_back(nullptr);
        }
        const char* const* keywords() const { return keywords_.data(); }
        const char* const* values() const { return values_.data(); }

    private:
        std::vector<const char*> keywords_;
        std::vector<const char*> values_;
    };

    explicit Session(netmgt_session* s)
        : session_(s), shared_(new (std::nothrow) Shared) {}

    void close() {
        // Callbacks called from here have nowhere to throw to: what they
        // throw is dropped.
        netmgt_session_close(session_);
        session_ = nullptr;
        delete shared_;
        shared_ = nullptr;
    }

    static Result not_open() {
        return Result(NETMGT_ERR_CLOSED, 0,
                      "the session is not open (it was moved from)");
    }

    void throw_pending() {
        if (shared_ != nullptr && shared_->thrown) {
            std::rethrow_exception(std::exchange(shared_->thrown, nullptr));
        }
    }

    static Result views(const Notification& n,
                        std::vector<AttributeRecord>* records,
                        std::vector<AttributeRecord>* bindings) {
        if (Result r = n.records(records); !r) {
            return r;
        }
        return n.binding_records(bindings);
    }

    static timeval timeval_of(std::chrono::milliseconds t) {
        const auto ms = t.count();
        return timeval{static_cast<time_t>(ms / 1000),
                       static_cast<suseconds_t>(ms % 1000 * 1000)};
    }

    // No exception may cross the library's C frames: it is kept and thrown
    // again from the call that the program made.
    static void keep_thrown(Shared* shared) noexcept {
        if (shared != nullptr && !shared->thrown) {
            shared->thrown = std::current_exception();
        }
    }

    static void called(void* context, const NetmgtError* result,
                       const char* text) noexcept {
        auto* job = static_cast<Posted*>(context);
        try {
            job->done(Result::of(*result, text));
        } catch (...) {
            keep_thrown(job->shared);
        }
        delete job;
    }

    static void logged(void* context, int level, const char* line) noexcept {
        auto* shared = static_cast<Shared*>(context);
        try {
            shared->log(level, line);
        } catch (...) {
            keep_thrown(shared);
        }
    }

    netmgt_session* session_;
    Shared* shared_;  // null when memory ran out
    bool moved_ = false;
};

// The library's version, "MAJOR.MINOR.PATCH".
inline const char* version() { return netmgt_version(); }
}  // namespace netmgt

#endif
