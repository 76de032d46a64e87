// Sessions of the real library in this process, against receivers of the
// test on loopback: many notifications from one session, the configuration
// read once, refusals that leave the session usable, informs posted and in
// flight (windows, lost copies, receivers that go away and come back),
// callbacks called exactly once, sessions on several threads, and no
// descriptor or memory left behind by many sessions.
#include <dirent.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "netmgt.h"
#include "netmgt.hpp"
#include "support/process.h"
#include "support/sendtrap_run.h"
#include "support/snmp_decode.h"
#include "support/udp_peers.h"

namespace {

using namespace std::chrono_literals;

const std::string kE = "1.3.6.1.4.1.8072.9999.9999";
// E.2.1.5.3."seq": the binding of the integer attribute "seq".
const std::string kSeqName = kE + ".2.1.5.3.115.101.113";

// A notification numbered by its "seq" attribute.
netmgt::Notification numbered(int seq) {
    netmgt::Notification n("10.0.0.7", 100, "grp", 2);
    n.add("seq", netmgt::Integer{seq}).add("note", "numbered");
    return n;
}

// The "seq" of a received notification, or -1.
int seq_of(const Arrival& a) {
    if (!a.message) {
        return -1;
    }
    for (const Binding& b : a.message->bindings) {
        if (b.name == kSeqName) {
            return static_cast<int>(std::stol(b.value, nullptr, 16));
        }
    }
    return -1;
}

// First arrivals of each request, in arrival order.
std::vector<int> first_copies(const std::vector<Arrival>& arrivals) {
    std::set<int64_t> seen;
    std::vector<int> seqs;
    for (const Arrival& a : arrivals) {
        if (a.message && seen.insert(a.message->request_id).second) {
            seqs.push_back(seq_of(a));
        }
    }
    return seqs;
}

// What the callbacks of posted notifications were called with.
struct Outcomes {
    std::map<int, std::vector<netmgt::Result>> by_seq;
    size_t calls = 0;
};

netmgt::Session::Done record_into(Outcomes* o, int seq) {
    return [o, seq](const netmgt::Result& r) {
        o->by_seq[seq].push_back(r);
        o->calls++;
    };
}

// Runs the session's event loop until want callbacks were called or
// limit passed: poll on its descriptor for next_ms, then process.
void run_loop(netmgt::Session& s, const Outcomes& o, size_t want,
              std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (o.calls < want && std::chrono::steady_clock::now() < end) {
        const int32_t next = s.next_ms();
        pollfd p{s.fd(), POLLIN, 0};
        poll(&p, 1, next < 0 || next > 100 ? 100 : next);
        s.process();
    }
}

class Sessions : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        setenv("NETMGT_CONFIG", "", 1);
    }
    void TearDown() override {
        unsetenv("NETMGT_CONFIG");
        remove_tree(dir_);
    }

    // Writes a configuration file and has sessions opened from now on read it.
    std::string config(const std::string& text) {
        const std::string path = write_netmgt_config(dir_, text);
        setenv("NETMGT_CONFIG", path.c_str(), 1);
        return path;
    }

    // A destination "noc" that sends informs to address.
    void informs_to(const std::string& address, const std::string& more = "") {
        config("destination noc\n    address " + address +
               "\n    notify inform\n" + more);
    }

    std::string dir_;
};

TEST_F(Sessions, ManyTrapsFromOneSessionArriveInOrderWithRequestIdsInSequence) {
    Receiver receiver;
    auto s = netmgt::Session::open(receiver.address().c_str());
    ASSERT_TRUE(s) << s.error().text();
    constexpr int kCount = 2000;
    for (int i = 0; i < kCount; i++) {
        const netmgt::Result r = s.send(numbered(i));
        ASSERT_TRUE(r) << i << ": " << r.text();
    }
    ASSERT_TRUE(receiver.wait_for(kCount, 10000)) << receiver.arrivals().size();
    const std::vector<Arrival> arrivals = receiver.arrivals();
    EXPECT_EQ(first_copies(arrivals), zero_to(kCount));
    for (size_t i = 1; i < arrivals.size(); i++) {
        const int64_t step = (arrivals[i].message->request_id -
                              arrivals[i - 1].message->request_id) &
                             0x7fffffff;
        ASSERT_EQ(step, 1) << "at " << i;
    }
}

// Later changes to the file do not reach a session opened before them.
TEST_F(Sessions, TheConfigurationIsReadOnceAtOpen) {
    Receiver first;
    Receiver second;
    const std::string path =
        config("destination noc\n    address " + first.address() +
               "\n    community one-community\n");
    auto before = netmgt::Session::open("noc");
    ASSERT_TRUE(before) << before.error().text();
    config("destination noc\n    address " + second.address() +
           "\n    community two-community\n");
    ASSERT_TRUE(before.send(numbered(1)));
    auto after = netmgt::Session::open("noc");
    ASSERT_TRUE(after.send(numbered(2)));
    ASSERT_TRUE(first.wait_for(1, 5000));
    ASSERT_TRUE(second.wait_for(1, 5000));
    EXPECT_EQ(first.arrivals()[0].message->community, "one-community");
    EXPECT_EQ(seq_of(first.arrivals()[0]), 1);
    EXPECT_EQ(second.arrivals()[0].message->community, "two-community");
    EXPECT_EQ(seq_of(second.arrivals()[0]), 2);
}

// A session that did not open says why as netmgt_start_trap would, and
// refuses every send with that, until it is closed.
TEST_F(Sessions, AFailedOpenRefusesEverySendWithTheStartsError) {
    const std::string bad_file = dir_ + "/bad.conf";
    std::ofstream(bad_file) << "destination noc\n    colour blue\n";
    chmod(bad_file.c_str(), 0600);
    struct Case {
        const char* destination;
        const char* file;  // NETMGT_CONFIG
        int32_t code;
    };
    const Case cases[] = {
        {"", "", NETMGT_ERR_DESTINATION},
        {"tcp:127.0.0.1:162", "", NETMGT_ERR_DESTINATION},
        {"snmp://a%zzb@127.0.0.1", "", NETMGT_ERR_DESTINATION},
        {"noc", bad_file.c_str(), NETMGT_ERR_CONFIG},
    };
    for (const Case& c : cases) {
        setenv("NETMGT_CONFIG", c.file, 1);
        const timeval t{5, 0};
        ASSERT_EQ(netmgt_start_trap("o", 1, 0, "g", c.destination, 0, 0, 1, t),
                  0);
        const std::string start_text = netmgt_sperror();
        auto s = netmgt::Session::open(c.destination);
        EXPECT_FALSE(s);
        EXPECT_EQ(s.error().code(), c.code) << c.destination;
        EXPECT_EQ(s.error().text(), start_text) << c.destination;
        const netmgt::Result sent = s.send(numbered(1));
        EXPECT_EQ(sent.code(), c.code);
        EXPECT_EQ(sent.text(), start_text);
        const netmgt::Result posted = s.post(
            numbered(2), 1s, [](const netmgt::Result&) { ADD_FAILURE(); });
        EXPECT_EQ(posted.code(), c.code);
        EXPECT_EQ(s.next_ms(), -1);
        EXPECT_EQ(s.process(), 0);
        EXPECT_EQ(start_text.find("a%zzb"), std::string::npos)
            << "a community shown";
    }
}

// A refused notification fails its send, worded as netmgt_build_report
// words it, and the next one goes out.
TEST_F(Sessions, ARefusedNotificationLeavesTheSessionUsable) {
    Receiver receiver;
    netmgt_session* s =
        netmgt_session_open(receiver.address().c_str(), timeval{5, 0});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(netmgt_session_error(s)->code, NETMGT_OK);
    const int32_t value = 7;
    AttributeRecord records[2] = {};
    std::strcpy(records[0].name, "fine");
    records[0].type = NETMGT_INTEGER;
    records[0].length = 4;
    records[0].value = &value;
    std::strcpy(records[1].name, "bad");
    records[1].type = 99;
    records[1].length = 4;
    records[1].value = &value;
    NetmgtNotification n = NETMGT_NOTIFICATION_INIT;
    n.origin = "o";
    n.agent = 1;
    n.group = "g";
    n.priority = 1;
    n.attributes = records;
    n.attribute_count = 2;
    const timeval t{5, 0};
    EXPECT_EQ(netmgt_session_send(s, &n, t), 0);
    EXPECT_EQ(netmgt_session_error(s)->code, NETMGT_ERR_TYPE);
    EXPECT_EQ(netmgt_session_error(s)->attribute, 2);
    EXPECT_STREQ(netmgt_session_strerror(s),
                 "attribute 2 (\"bad\"): unknown type code 99");
    NetmgtNotification negative = n;
    negative.agent = -1;
    negative.attribute_count = 1;
    EXPECT_EQ(netmgt_session_send(s, &negative, t), 0);
    EXPECT_STREQ(netmgt_session_strerror(s), "agent number -1 is negative");
    n.attribute_count = 1;
    EXPECT_NE(netmgt_session_send(s, &n, t), 0) << netmgt_session_strerror(s);
    EXPECT_EQ(netmgt_session_error(s)->code, NETMGT_OK);
    EXPECT_STREQ(netmgt_session_strerror(s), "no error");
    EXPECT_TRUE(receiver.wait_for(1, 5000));
    netmgt_session_close(s);
    EXPECT_EQ(receiver.arrivals().size(), 1u);
}

// A receiver that answers only once it holds every inform it will get:
// what it holds is what the session has in flight to it.
class HoldingReceiver {
public:
    HoldingReceiver()
        : receiver_([this](Receiver* r, const Arrival& a, int copy) {
              take(r, a, copy);
          }) {}
    ~HoldingReceiver() { stop(); }
    void stop() { stop_ = true; }

    std::string address() const { return receiver_.address(); }
    size_t most_held() const { return most_held_; }
    Receiver& receiver() { return receiver_; }

    // Answers what is held once nothing new came for quiet_ms.
    void answer_when_quiet(int quiet_ms) {
        const long long end = now_ms() + 20000;
        while (!stop_ && now_ms() < end) {
            std::this_thread::sleep_for(10ms);
            std::lock_guard<std::mutex> lock(mutex_);
            if (!held_.empty() && now_ms() - last_ms_ >= quiet_ms) {
                for (const Arrival& a : held_) {
                    receiver_.send_to(a, response_to(*a.message));
                }
                held_.clear();
            }
        }
    }

private:
    void take(Receiver*, const Arrival& a, int copy) {
        if (!a.message || a.message->pdu_tag != kInform || copy != 1) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        held_.push_back(a);
        most_held_ = std::max(most_held_.load(), held_.size());
        last_ms_ = now_ms();
    }

    std::mutex mutex_;
    std::vector<Arrival> held_;
    std::atomic<size_t> most_held_{0};
    long long last_ms_ = 0;
    std::atomic<bool> stop_{false};
    Receiver receiver_;
};

TEST_F(Sessions, PostedInformsGoInOrderAtMost64InFlightEachCalledBackOnce) {
    HoldingReceiver holding;
    std::thread answering([&holding] { holding.answer_when_quiet(200); });
    informs_to(holding.address(), "    timeout 5\n");
    auto s = netmgt::Session::open("noc");
    ASSERT_TRUE(s) << s.error().text();
    constexpr int kCount = 200;
    Outcomes o;
    for (int i = 0; i < kCount; i++) {
        ASSERT_TRUE(s.post(numbered(i), 30s, record_into(&o, i)));
    }
    EXPECT_EQ(o.calls, 0u) << "callbacks come from process only";
    run_loop(s, o, kCount, 20s);
    EXPECT_EQ(o.calls, static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; i++) {
        ASSERT_EQ(o.by_seq[i].size(), 1u) << i;
        EXPECT_TRUE(o.by_seq[i][0]) << i << ": " << o.by_seq[i][0].text();
    }
    EXPECT_EQ(holding.most_held(), 64u);
    EXPECT_EQ(first_copies(holding.receiver().arrivals()), zero_to(kCount));
    EXPECT_EQ(s.next_ms(), -1);
    holding.stop();
    answering.join();
}

TEST_F(Sessions, LostCopiesOfPostedInformsAreSentAgain) {
    Receiver receiver(acknowledge);
    LossyRelay relay(receiver.port(), 2);
    informs_to("127.0.0.1:" + relay.port(), "    timeout 0.1\n    retries 3\n");
    auto s = netmgt::Session::open("noc");
    ASSERT_TRUE(s) << s.error().text();
    Outcomes o;
    for (int i = 0; i < 10; i++) {
        ASSERT_TRUE(s.post(numbered(i), 10s, record_into(&o, i)));
    }
    run_loop(s, o, 10, 10s);
    ASSERT_EQ(o.calls, 10u);
    for (int i = 0; i < 10; i++) {
        EXPECT_TRUE(o.by_seq[i][0]) << o.by_seq[i][0].text();
    }
    const auto copies = relay.copies();
    EXPECT_EQ(copies.size(), 10u);
    for (const auto& [request_id, sent] : copies) {
        EXPECT_EQ(sent.size(), 3u) << request_id;
    }
}

// A receiver whose port is closed refuses the inform; once something
// listens there again, the same session reaches it, for informs and traps.
TEST_F(Sessions, AReceiverThatWentAwayIsReachedOnceItIsBack) {
    uint16_t port = 0;
    close(bound_socket(AF_INET, &port));
    const std::string address = "127.0.0.1:" + std::to_string(port);
    informs_to(address, "    timeout 0.5\n    retries 1\n");
    auto informs = netmgt::Session::open("noc");
    ASSERT_TRUE(informs) << informs.error().text();
    setenv("NETMGT_CONFIG", "", 1);
    auto traps = netmgt::Session::open(address.c_str());
    ASSERT_TRUE(traps) << traps.error().text();

    const netmgt::Result refused = informs.send(numbered(1), 5s);
    EXPECT_EQ(refused.code(), NETMGT_ERR_UNACKNOWLEDGED);
    EXPECT_EQ(refused.text(),
              address + " refused the inform (port unreachable)");
    ASSERT_TRUE(traps.send(numbered(2)));
    // The port's refusal of that trap reaches the socket meanwhile.
    std::this_thread::sleep_for(100ms);

    Receiver back(acknowledge, AF_INET, port);
    EXPECT_TRUE(informs.send(numbered(3), 5s)) << informs.error().text();
    EXPECT_TRUE(traps.send(numbered(4))) << traps.error().text();
    ASSERT_TRUE(back.wait_for(2, 5000));
    std::vector<int> seqs;
    for (const Arrival& a : back.arrivals()) {
        seqs.push_back(seq_of(a));
    }
    std::sort(seqs.begin(), seqs.end());
    EXPECT_EQ(seqs, (std::vector<int>{3, 4}));
}

TEST_F(Sessions, ClosingCallsBackWhatIsQueuedOnceEach) {
    Receiver silent;
    Receiver answering(acknowledge);
    Outcomes o;
    {
        informs_to(silent.address());
        auto s = netmgt::Session::open("noc");
        ASSERT_TRUE(s);
        for (int i = 0; i < 10; i++) {
            ASSERT_TRUE(s.post(numbered(i), 30s, record_into(&o, i)));
        }
    }
    ASSERT_EQ(o.calls, 10u);
    for (int i = 0; i < 10; i++) {
        ASSERT_EQ(o.by_seq[i].size(), 1u);
        EXPECT_EQ(o.by_seq[i][0].code(), NETMGT_ERR_CLOSED);
        EXPECT_EQ(o.by_seq[i][0].text(), "closed before delivery");
    }
    // One decided but not yet processed is called back with its outcome.
    Outcomes decided;
    {
        informs_to(answering.address());
        auto s = netmgt::Session::open("noc");
        ASSERT_TRUE(s.post(numbered(0), 30s, record_into(&decided, 0)));
        ASSERT_TRUE(answering.wait_for(1, 5000));
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(decided.calls, 1u);
    EXPECT_TRUE(decided.by_seq[0][0]) << decided.by_seq[0][0].text();
    // A callback that close calls cannot post or send: what it gave would
    // be neither delivered nor called back.
    Receiver quiet;
    Outcomes during;
    std::vector<netmgt::Result> refusals;
    {
        informs_to(quiet.address());
        auto s = netmgt::Session::open("noc");
        ASSERT_TRUE(s);
        netmgt::Session* session = &s;
        ASSERT_TRUE(
            s.post(numbered(0), 30s, [&, session](const netmgt::Result& r) {
                record_into(&during, 0)(r);
                refusals.push_back(
                    session->post(numbered(1), 30s, record_into(&during, 1)));
                refusals.push_back(session->send(numbered(2), 1s));
            }));
        ASSERT_TRUE(quiet.wait_for(1, 5000));
    }
    ASSERT_EQ(during.calls, 1u);
    EXPECT_EQ(during.by_seq[0].at(0).code(), NETMGT_ERR_CLOSED);
    ASSERT_EQ(refusals.size(), 2u);
    for (const netmgt::Result& r : refusals) {
        EXPECT_EQ(r.code(), NETMGT_ERR_CLOSED);
        EXPECT_EQ(r.text(),
                  "the session is closing: it takes no more notifications");
    }
    // Nothing of the refused two left: the receiver saw only the first.
    EXPECT_FALSE(quiet.wait_for(2, 300));
}

// A blocking send takes the answers to posted informs as they come, but
// their callbacks wait for process.
TEST_F(Sessions, ABlockingSendLeavesCallbacksToProcess) {
    Receiver answering(acknowledge);
    informs_to(answering.address());
    auto s = netmgt::Session::open("noc");
    ASSERT_TRUE(s);
    Outcomes o;
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(s.post(numbered(i), 30s, record_into(&o, i)));
    }
    EXPECT_TRUE(s.send(numbered(3), 5s)) << s.error().text();
    EXPECT_EQ(o.calls, 0u);
    EXPECT_EQ(s.next_ms(), 0);
    EXPECT_EQ(s.process(), 3);
    EXPECT_EQ(o.calls, 3u);
    EXPECT_EQ(s.next_ms(), -1);
}

// A post with a zero or negative time-out sends one copy and waits for
// nothing: the next process decides it.  An acknowledgement that arrived
// before the process that decides an inform counts, even one that comes
// after its time-out, since the receiver has it.
TEST_F(Sessions, AnAcknowledgementThatArrivedBeforeTheDecidingProcessCounts) {
    Receiver answering(acknowledge);
    Receiver silent;
    struct Case {
        Receiver* to;
        std::chrono::milliseconds timeout;
        int32_t code;
    };
    const Case cases[] = {
        {&answering, 0ms, NETMGT_OK},
        {&answering, -1000ms, NETMGT_OK},
        {&answering, 100ms, NETMGT_OK},
        {&silent, 0ms, NETMGT_ERR_UNACKNOWLEDGED},
        {&silent, -1000ms, NETMGT_ERR_UNACKNOWLEDGED},
        {&silent, 100ms, NETMGT_ERR_UNACKNOWLEDGED},
    };
    int seq = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to == &silent ? "silent" : "answering");
        SCOPED_TRACE(c.timeout.count());
        informs_to(c.to->address(), "    timeout 30\n    retries 0\n");
        auto s = netmgt::Session::open("noc");
        ASSERT_TRUE(s) << s.error().text();
        Outcomes o;
        const size_t before = c.to->arrivals().size();
        seq++;
        ASSERT_TRUE(s.post(numbered(seq), c.timeout, record_into(&o, seq)));
        ASSERT_TRUE(c.to->wait_for(before + 1, 5000));
        if (c.to == &answering) {
            pollfd p{s.fd(), POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, 5000), 1) << "no acknowledgement came";
        }
        // Past the time-out before the session looks.
        std::this_thread::sleep_for(std::max(c.timeout, 0ms) + 50ms);
        EXPECT_EQ(s.next_ms(), 0);
        EXPECT_EQ(s.process(), 1);
        ASSERT_EQ(o.calls, 1u);
        EXPECT_EQ(o.by_seq[seq][0].code(), c.code) << o.by_seq[seq][0].text();
        EXPECT_EQ(c.to->arrivals().size(), before + 1) << "one copy only";
    }
}

TEST_F(Sessions, NextMsCountsDownToTheNextCopy) {
    Receiver silent;
    informs_to(silent.address(), "    timeout 0.5\n    retries 1\n");
    auto s = netmgt::Session::open("noc");
    ASSERT_TRUE(s);
    EXPECT_EQ(s.next_ms(), -1);
    Outcomes o;
    ASSERT_TRUE(s.post(numbered(0), 30s, record_into(&o, 0)));
    const int32_t first = s.next_ms();
    EXPECT_GT(first, 300);
    EXPECT_LE(first, 500);
    run_loop(s, o, 1, 5s);
    ASSERT_EQ(o.calls, 1u);
    EXPECT_EQ(o.by_seq[0][0].code(), NETMGT_ERR_UNACKNOWLEDGED);
    EXPECT_EQ(silent.arrivals().size(), 2u);
    EXPECT_EQ(s.next_ms(), -1);
}

TEST_F(Sessions, AFullQueueIsRefusedAtOnce) {
    Receiver silent;
    informs_to(silent.address(), "    timeout 60\n    retries 0\n");
    // Declared before the session: closing it calls back every one waiting.
    Outcomes o;
    std::optional<netmgt::Session> s(netmgt::Session::open("noc"));
    ASSERT_TRUE(*s);
    for (int i = 0; i < 10000; i++) {
        ASSERT_TRUE(s->post(numbered(i), 60s, record_into(&o, i))) << i;
    }
    const netmgt::Result full =
        s->post(numbered(10000), 60s, record_into(&o, 10000));
    EXPECT_EQ(full.code(), NETMGT_ERR_QUEUE_FULL);
    EXPECT_EQ(full.text(),
              "10000 posted notifications are waiting: process them before "
              "posting more");
    EXPECT_EQ(o.calls, 0u);
    s.reset();
    EXPECT_EQ(o.calls, 10000u);
    EXPECT_EQ(o.by_seq.count(10000), 0u);
    EXPECT_EQ(o.by_seq[9999].at(0).code(), NETMGT_ERR_CLOSED);
}

// Posted informs a receiver refuses are kept in order; once it is back,
// the next send delivers them first.
TEST_F(Sessions,
       PostedInformsKeptWhileTheReceiverIsAwayArriveFirstOnceItIsBack) {
    uint16_t port = 0;
    close(bound_socket(AF_INET, &port));
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const std::string spool = dir_ + "/spool";
    informs_to(address,
               "    timeout 0.2\n    retries 1\n    spool " + spool + "\n");
    auto s = netmgt::Session::open("noc");
    ASSERT_TRUE(s) << s.error().text();
    Outcomes o;
    for (int i = 0; i < 5; i++) {
        ASSERT_TRUE(s.post(numbered(i), 10s, record_into(&o, i)));
    }
    run_loop(s, o, 5, 10s);
    ASSERT_EQ(o.calls, 5u);
    for (int i = 0; i < 5; i++) {
        const netmgt::Result& r = o.by_seq[i][0];
        EXPECT_EQ(r.code(), NETMGT_ERR_UNACKNOWLEDGED);
        const std::string tail =
            "; kept in " + spool + " (" + std::to_string(i + 1) + " waiting)";
        ASSERT_GE(r.text().size(), tail.size()) << r.text();
        EXPECT_EQ(r.text().substr(r.text().size() - tail.size()), tail)
            << r.text();
    }
    Receiver back(acknowledge, AF_INET, port);
    EXPECT_TRUE(s.send(numbered(5), 10s)) << s.error().text();
    ASSERT_TRUE(back.wait_for(6, 5000));
    EXPECT_EQ(first_copies(back.arrivals()), zero_to(6));
}

TEST_F(Sessions, SessionsOnSeveralThreadsAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kEach = 2500;
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (int t = 0; t < kThreads; t++) {
        receivers.push_back(std::make_unique<Receiver>());
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            auto s = netmgt::Session::open(receivers[t]->address().c_str());
            if (!s) {
                failures++;
                return;
            }
            for (int i = 0; i < kEach; i++) {
                if (!s.send(numbered(i))) {
                    failures++;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures, 0);
    // The receivers decode every datagram on their own threads, which under
    // the sanitizers on a busy machine takes a while after the last send.
    for (int t = 0; t < kThreads; t++) {
        ASSERT_TRUE(receivers[t]->wait_for(kEach, 30000)) << t;
        EXPECT_EQ(first_copies(receivers[t]->arrivals()), zero_to(kEach)) << t;
    }
}

size_t open_descriptors() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) {
            n++;
        }
        closedir(d);
    }
    return n;
}

// Bytes the process has allocated and not freed, in every arena.
size_t allocated_bytes() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Each cycle opens a session for traps and one for informs, sends, posts
// and closes: after a first round, descriptors and memory stay as they are.
TEST_F(Sessions, OpeningAndClosingManySessionsLeavesNothingBehind) {
    Receiver answering(acknowledge);
    informs_to(answering.address(), "    timeout 1\n");
    const auto cycle = [&answering](int i) {
        Outcomes o;  // outlives the session, whose closing may call back
        auto informs = netmgt::Session::open("noc");
        EXPECT_TRUE(informs.post(numbered(i), 5s, record_into(&o, i)));
        EXPECT_TRUE(informs.send(numbered(i), 5s));
        auto traps = netmgt::Session::open(answering.address().c_str());
        EXPECT_TRUE(traps.send(numbered(i)));
    };
    for (int i = 0; i < 100; i++) {
        cycle(i);
    }
    answering.clear();
    const size_t descriptors = open_descriptors();
    const size_t allocated = allocated_bytes();
    for (int i = 0; i < 1000; i++) {
        cycle(i);
        if (i % 100 == 99) {
            answering.clear();
        }
    }
    EXPECT_EQ(open_descriptors(), descriptors);
    // What the receiver of the test keeps is gone with clear(), give or
    // take a few datagrams in flight; a leak of even 33 bytes a cycle shows.
    const size_t after = allocated_bytes();
    EXPECT_LT(after > allocated ? after - allocated : 0, 32768u)
        << allocated << " bytes before, " << after << " after";
}

}  // namespace
