#include "delivery/opening.h"

#include <poll.h>
#include <sys/epoll.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/secret_memory.h"
#include "delivery/job.h"
#include "delivery/queue.h"
#include "delivery/sending.h"
#include "netmgt.h"
#include "text/shown_text.h"

namespace netmgt {

namespace {

// The longest a blocking send sleeps in one poll: the look-up's end is
// also seen by reading its state, should its wake-up be lost.
constexpr int64_t kLongestPollMs = 100;

// The session's descriptor stops watching the look-up's, which goes once
// the look-up is let go.
void unwatch(const Session* s) {
    if (s->event_fd >= 0) {
        epoll_ctl(s->event_fd, EPOLL_CTL_DEL, resolve_fd(s->opening->look_up),
                  nullptr);
    }
}

// Frees what the opening held, the look-up already let go.
void forget(Session* s) {
    Opening* o = s->opening;
    wipe(o->parts, s->receivers.count * sizeof(DestinationParts));
    std::free(o->parts);
    std::free(o->addresses);
    std::free(o);
    s->opening = nullptr;
}

void finish(Session* s) {
    Opening* o = s->opening;
    unwatch(s);
    size_t failed = 0;
    Problem p = resolve_finish(o->look_up, o->parts, s->receivers.count,
                               o->addresses, &failed);
    if (p.ok()) {
        connect_receivers(s, o->addresses);
        for (size_t i = 0; i < s->receivers.count; i++) {
            watch_socket(s, s->event_fd, i);
        }
    } else {
        p = look_up_failure(s, o->hint, o->parts[failed], p, o->look_up_ms);
        s->error.set(p, 0);
        s->open_failed = true;
    }
    forget(s);
    if (p.ok()) {
        queue_pass(s);
    }
}

bool look_up_over(const Opening& o) {
    return resolve_ended(o.look_up) || remaining_ms(o.deadline) <= 0;
}

// The host whose look-up is still going on, for messages.
const char* host_looked_up(const Session* s) {
    const Opening* o = s->opening;
    for (size_t i = 0; i < s->receivers.count; i++) {
        if (o->addresses[i].len == 0) {
            return o->parts[i].host;
        }
    }
    return o->parts[0].host;
}

}  // namespace

void opening_begin(Session* s, Opening* opening) { s->opening = opening; }

void opening_advance(Session* s) {
    if (s->opening != nullptr && look_up_over(*s->opening)) {
        finish(s);
    }
}

bool opening_wait(Session* s, Deadline deadline) {
    while (s->opening != nullptr && !look_up_over(*s->opening)) {
        const int64_t left =
            remaining_ms(earlier(deadline, s->opening->deadline));
        if (remaining_ms(deadline) <= 0) {
            return false;
        }
        pollfd p{resolve_fd(s->opening->look_up), POLLIN, 0};
        poll(&p, 1,
             static_cast<int>(left < kLongestPollMs ? left : kLongestPollMs));
    }
    opening_advance(s);
    return true;
}

Problem opening_timed_out(const Session* s, TextBuffer* text) {
    text->clear();
    text->append_format("the time-out passed while \"%s\" was looked up",
                        shown(host_looked_up(s)).text);
    return failure(NETMGT_ERR_TIMEOUT, text->c_str(), ETIMEDOUT);
}

void opening_watch(const Session* s, int event_fd) {
    if (s->opening == nullptr || event_fd < 0) {
        return;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = UINT64_MAX;
    epoll_ctl(event_fd, EPOLL_CTL_ADD, resolve_fd(s->opening->look_up), &ev);
}

int32_t opening_next_ms(const Session* s) {
    if (s->queue.waiting.empty() && s->opening == nullptr) {
        return -1;
    }
    if (s->open_failed) {
        return 0;  // what a failed look-up ended is to be called back
    }
    const int64_t left = remaining_ms(s->queue.earliest(s->opening->deadline));
    if (left <= 0) {
        return 0;
    }
    return left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
}

int32_t opening_end_waiting(Session* s) {
    int32_t called = 0;
    Job* next = nullptr;
    for (Job* job = s->queue.waiting.head; job != nullptr; job = next) {
        next = job->next;
        char line[kErrorTextSize];
        TextBuffer text(line);
        NetmgtError e = s->error.record();
        if (s->open_failed) {
            text.append(s->error.text());
        } else if (remaining_ms(job->deadline) <= 0) {
            e = NetmgtError{NETMGT_ERR_TIMEOUT, 0, ETIMEDOUT};
            opening_timed_out(s, &text);
        } else {
            continue;
        }
        // Out of the queue before the callback, which may post again.
        s->queue.waiting.remove(job);
        session_call_back(s, job, e, text.c_str());
        called++;
        if (s->opening == nullptr && !s->open_failed) {
            break;  // a post from the callback saw the look-up end well
        }
    }
    return called;
}

void opening_close(Session* s) {
    if (s->opening == nullptr) {
        return;
    }
    unwatch(s);
    resolve_abandon(s->opening->look_up);
    forget(s);
    // Nothing was sent: what waits ends as closed before delivery.
    queue_close(s);
}

}  // namespace netmgt
