#include "delivery/session.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/host_values.h"
#include "base/secret_memory.h"
#include "base/text_buffer.h"
#include "delivery/debug_log.h"
#include "delivery/informs.h"
#include "delivery/opening.h"
#include "delivery/queue.h"
#include "delivery/sending.h"
#include "delivery/spooling.h"

namespace netmgt {

namespace {

// Datagrams taken from one receiver in one pass of session_process: a
// flood cannot keep the caller's loop in one call.
constexpr size_t kArrivalsPerPass = 256;

// Waits until a receiver with informs in flight has a datagram, or wake,
// and takes what arrived.
void wait_and_take(Session* s, Deadline wake, Deadline deadline) {
    pollfd fds[kMaxAddresses];
    size_t index[kMaxAddresses];
    size_t n = 0;
    for (size_t i = 0; i < s->receivers.count; i++) {
        const Receiver& r = s->receivers[i];
        if (r.in_flight > 0 && r.socket.fd >= 0) {
            fds[n] = pollfd{r.socket.fd, POLLIN, 0};
            index[n++] = i;
        }
    }
    const int64_t left = remaining_ms(wake);
    const int wait_ms =
        left <= 0 ? 0 : static_cast<int>(left > 60000 ? 60000 : left);
    if (poll(fds, n, wait_ms) <= 0) {
        return;
    }
    for (size_t k = 0; k < n; k++) {
        if (fds[k].revents != 0) {
            informs_take_arrivals(s, index[k], SIZE_MAX, deadline);
        }
    }
}

// The informs of a blocking send: the job is queued behind what was
// posted and the queue is run until the job is decided.
void run_until_decided(Session* s, Job* job) {
    queue_append(s, job);
    for (;;) {
        queue_pass(s);
        if (job->finished) {
            return;
        }
        wait_and_take(s, earlier(queue_next_wake(s), job->deadline),
                      job->deadline);
    }
}

Problem refuse_closed_open(const Session* s) { return s->error.problem(); }

// A child's close: the jobs it inherited are freed uncalled, since their
// callbacks belong to the parent, which still delivers them.
void drop_jobs(Job* job) {
    while (job != nullptr) {
        Job* next = job->next;
        job_release(job);
        std::free(job);
        job = next;
    }
}

}  // namespace

void session_call_back(Session* s, Job* job, const NetmgtError& e,
                       const char* text) {
    const netmgt_done_fn done = job->done;
    void* context = job->context;
    job_release(job);
    std::free(job);
    s->queue.posted--;
    done(context, &e, text);
}

bool session_in_other_process(const Session* s) {
    // The mark answers without a system call, which on a paravirtualised
    // machine costs a tenth of a trap's whole work.
    if (s->secrets.base != nullptr && s->secrets.opener_mark != nullptr) {
        return *s->secrets.opener_mark == 0;
    }
    return getpid() != s->opener;
}

namespace {

// Kept out of line: every call that is not refused passes by it.
[[gnu::noinline]] void refuse_in_child(Session* s) {
    const pid_t caller = getpid();
    TextBuffer text = s->error.scratch();
    text.append_format(
        "the session was opened by process %d and cannot be used in process "
        "%d (after fork): open a new session there",
        static_cast<int>(s->opener), static_cast<int>(caller));
    s->error.set(NETMGT_ERR_OTHER_PROCESS, 0, 0, text.c_str());
}

}  // namespace

bool session_refuse_other_process(Session* s) {
    if (!session_in_other_process(s)) {
        return false;
    }
    refuse_in_child(s);
    return true;
}

bool secrets_open(size_t count, SessionSecrets* out) {
    // Each part at an offset that suits the keys' alignment.
    const auto round = [](size_t n) { return (n + 15) & ~size_t{15}; };
    const size_t mark = 0;
    const size_t communities = 16;
    const size_t message = round(communities + count * kCommunitySlot);
    const size_t user_keys = round(message + kMaxMessageSize);
    const size_t peer_auth = round(user_keys + sizeof(UsmKeys));
    const size_t peer_priv = round(peer_auth + count * sizeof(UsmKey));
    const size_t scoped = round(peer_priv + count * sizeof(UsmKey));
    const size_t datagram = round(scoped + kMaxMessageSize);
    const size_t size = datagram + kMaxMessageSize + 1;
    auto* base = static_cast<uint8_t*>(secret_alloc(size));
    if (base == nullptr) {
        return false;
    }
    out->base = base;
    out->size = size;
    // Its secrets are no use to a child, which may not send.
    out->opener_mark = nullptr;
    if (secret_wipe_on_fork(base, size)) {
        out->opener_mark = base + mark;
        *out->opener_mark = 1;
    }
    out->communities = base + communities;
    out->message = base + message;
    out->user_keys = reinterpret_cast<UsmKeys*>(base + user_keys);
    out->peer_auth_keys = reinterpret_cast<UsmKey*>(base + peer_auth);
    out->peer_priv_keys = reinterpret_cast<UsmKey*>(base + peer_priv);
    out->scoped = base + scoped;
    out->datagram = base + datagram;
    return true;
}

void secrets_close(SessionSecrets* secrets) {
    secret_free(secrets->base, secrets->size);
    secrets->base = nullptr;
}

Problem session_deliver(Session* s, const Notification& n, int64_t timeout_ms,
                        TextBuffer* failure_text) {
    const Deadline deadline = deadline_after(timeout_ms, s->one_shot);
    // A session still looking its receivers up waits for them in its time.
    if (s->opening != nullptr && !opening_wait(s, deadline)) {
        return opening_timed_out(s, failure_text);
    }
    if (s->open_failed) {
        return refuse_closed_open(s);
    }
    Job job;
    job_make(n, host_uptime_centiseconds(s->one_shot), false, s->spool.on,
             &job);
    job.is_trap = s->settings.notify == Notify::trap;
    job.deadline = deadline;
    if (job.is_trap) {
        job.pending = s->receivers.all();
        send_traps(s, &job, job.deadline);
        // Counted here: a trap is decided at once, without the queue.
        s->counts.failed += job.failed != 0 ? 1 : 0;
    } else {
        run_until_decided(s, &job);
    }
    const NetmgtError e = job_outcome(s, job, failure_text);
    job_release(&job);
    return Problem{e.code,
                   e.code == NETMGT_OK ? nullptr : failure_text->c_str(),
                   e.sys_errno};
}

Problem session_post(Session* s, const Notification& n, int64_t timeout_ms,
                     netmgt_done_fn done, void* context) {
    if (s->opening != nullptr) {
        opening_advance(s);
    }
    if (s->open_failed) {
        return refuse_closed_open(s);
    }
    if (s->queue.full()) {
        return failure(NETMGT_ERR_QUEUE_FULL,
                       "10000 posted notifications are waiting: process "
                       "them before posting more");
    }
    auto* job = static_cast<Job*>(std::malloc(sizeof(Job)));
    if (job == nullptr ||
        !job_make(n, host_uptime_centiseconds(), true, s->spool.on, job)) {
        std::free(job);
        return failure(NETMGT_ERR_NO_MEMORY, "out of memory");
    }
    job->is_trap = s->settings.notify == Notify::trap;
    job->deadline = deadline_after(timeout_ms);
    job->done = done;
    job->context = context;
    queue_append(s, job);
    s->queue.posted++;
    if (s->opening == nullptr) {
        queue_pass(s);  // else it waits for the look-up
    }
    return {};
}

Problem session_flush(Session* s, int64_t timeout_ms, TextBuffer* text) {
    if (s->open_failed) {
        return refuse_closed_open(s);
    }
    if (!s->spool.on) {
        return {};
    }
    Job job{};
    job.spool_receiver = -1;
    job.is_flush = true;
    job.deadline = deadline_after(timeout_ms);
    run_until_decided(s, &job);
    const NetmgtError e = job_outcome(s, job, text);
    job_release(&job);
    return Problem{e.code, e.code == NETMGT_OK ? nullptr : text->c_str(),
                   e.sys_errno};
}

int32_t session_process(Session* s) {
    int32_t called = 0;
    if (s->opening != nullptr) {
        opening_advance(s);
    }
    if (s->opening != nullptr || s->open_failed) {
        return opening_end_waiting(s);
    }
    if (s->queue.idle()) {
        return called;
    }
    const Deadline now = deadline_after(0);
    for (size_t i = 0; i < s->receivers.count; i++) {
        if (s->receivers[i].in_flight > 0) {
            informs_take_arrivals(s, i, kArrivalsPerPass, now);
        }
    }
    queue_pass(s);
    // Callbacks may post again: take the list first.
    Job* job = s->queue.done.take_all().head;
    while (job != nullptr) {
        Job* next = job->next;
        char line[kErrorTextSize];
        TextBuffer text(line);
        const NetmgtError e = job_outcome(s, *job, &text);
        session_call_back(s, job, e, text.c_str());
        called++;
        job = next;
    }
    return called;
}

int32_t session_next_ms(const Session* s) {
    if (s->opening != nullptr || s->open_failed) {
        return opening_next_ms(s);
    }
    if (!s->queue.done.empty()) {
        return 0;
    }
    if (s->queue.waiting.empty()) {
        return -1;
    }
    const int64_t left = remaining_ms(queue_next_wake(s));
    if (left <= 0) {
        return 0;
    }
    return left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
}

int session_fd(Session* s) {
    if (s->event_fd >= 0) {
        return s->event_fd;
    }
    const int fd = epoll_create1(EPOLL_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    for (size_t i = 0; i < s->receivers.count; i++) {
        watch_socket(s, fd, i);
    }
    if (s->opening != nullptr) {
        opening_watch(s, fd);
    }
    s->event_fd = fd;
    return fd;
}

void session_wipe_secrets(Session* s) {
    if (s->secrets.base != nullptr) {
        wipe(s->secrets.communities, s->receivers.count * kCommunitySlot);
    }
    // Only SNMPv3 holds keys; the rest leaves the SNMPv3 code untouched.
    if (s->settings.version != SnmpVersion::v3) {
        return;
    }
    for (size_t i = 0; s->receivers.list != nullptr && i < s->receivers.count;
         i++) {
        usm_peer_wipe(&s->receivers[i].peer);
    }
    usm_user_wipe(&s->usm);
}

void session_close(Session* s) {
    if (s == nullptr) {
        return;
    }
    if (session_in_other_process(s)) {
        // Its sockets, locks, look-up and jobs are the opener's: a child
        // frees its copy and closes its descriptors, and sends and calls
        // nothing.
        drop_jobs(s->queue.waiting.head);
        drop_jobs(s->queue.done.head);
    } else {
        s->closing = true;
        if (s->opening != nullptr) {
            opening_close(s);
        }
        // What has been answered already ends as it came; the rest is
        // closed before delivery (or, after a failed look-up, ends with its
        // error).
        session_process(s);
        if (!s->open_failed) {
            queue_close(s);
            session_process(s);
        }
    }
    for (size_t i = 0; s->receivers.list != nullptr && i < s->receivers.count;
         i++) {
        Receiver& r = s->receivers[i];
        udp_close(&r.socket);
        usm_peer_wipe(&r.peer);
        std::free(r.exchanges);
    }
    if (s->event_fd >= 0) {
        close(s->event_fd);
    }
    spooling_close(s);
    if (s->debug != nullptr) {
        debug_close(s);
    }
    usm_user_wipe(&s->usm);
    secrets_close(&s->secrets);
    std::free(s->receivers.list);
    std::free(s->scratch);
    std::free(s);
}

}  // namespace netmgt
