#include "delivery/spooling.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/system_error.h"
#include "delivery/informs.h"
#include "text/shown_text.h"

namespace netmgt {

namespace {

constexpr size_t kKeptNoteSize = 1024;

void reset_delivery(ReceiverSpool* rs) {
    std::free(rs->names);
    rs->names = nullptr;
    rs->count = 0;
    rs->next = 0;
    rs->listed = false;
    std::free(rs->stuck_line);
    rs->stuck_line = nullptr;
    rs->stuck_hint = nullptr;
}

// From now on the receiver's jobs are kept unsent, for the reason given.
void make_stuck(ReceiverSpool* rs, const char* why, const char* hint) {
    if (rs->stuck_line == nullptr) {
        rs->stuck_line = strdup(why);
        rs->stuck_hint = hint;
    }
}

// The next kept notification for receiver i as a job at the front of the
// queue, begun at once; false when none is left to load.
bool queue_next_kept(Session* s, size_t i, const Job& trigger) {
    ReceiverSpool& rs = s->spools[i];
    while (rs.next < rs.count) {
        const char* name = rs.names[rs.next++];
        uint8_t* data = nullptr;
        SpoolRecord record;
        if (!spool_load(rs.queue, name, &data, &record)) {
            continue;  // gone, damaged or not ours: left alone
        }
        auto* job = static_cast<Job*>(std::calloc(1, sizeof(Job)));
        auto* enterprise = static_cast<ObjectId*>(std::malloc(sizeof(ObjectId)));
        if (job == nullptr || enterprise == nullptr) {
            std::free(job);
            std::free(enterprise);
            std::free(data);
            return false;
        }
        *enterprise = record.enterprise;
        job->agent = record.agent;
        job->has_address = record.has_address;
        std::memcpy(job->address, record.address, 4);
        job->uptime = record.uptime;
        job->made_ns = record.made_ns;
        job->bindings = record.bindings;
        job->bindings_len = record.bindings_len;
        job->owned_bindings = data;
        job->kept_enterprise = enterprise;
        job->spool_receiver = static_cast<int>(i);
        std::memcpy(job->spool_name, name, sizeof job->spool_name);
        job->deadline = trigger.deadline;
        job->pending = uint32_t{1} << i;
        job->next = s->queue_head;
        s->queue_head = job;
        if (s->queue_tail == nullptr) {
            s->queue_tail = job;
        }
        rs.delivering = job;
        informs_begin(s, job, i);
        return true;
    }
    return false;
}

void note(Job* job, const char* format, ...) __attribute__((format(printf, 2, 3)));

void note(Job* job, const char* format, ...) {
    if (job->kept == nullptr) {
        job->kept = static_cast<char*>(std::malloc(kKeptNoteSize));
        if (job->kept == nullptr) {
            return;
        }
        job->kept[0] = '\0';
    }
    append_plain(job->kept, kKeptNoteSize, "; ");
    va_list args;
    va_start(args, format);
    append_vformat(job->kept, kKeptNoteSize, format, args);
    va_end(args);
}

void keep_for(Session* s, Job* job, size_t i) {
    const ReceiverSpool& rs = s->spools[i];
    // Which receiver, when the destination has several.
    char whom[80] = "";
    if (s->receiver_count > 1) {
        append_format(whom, sizeof whom, " for %s", s->receivers[i].where);
    }
    if (rs.queue.dir_fd < 0) {
        note(job, "could not keep it%s: %s", whom,
             system_error_text(rs.open_errno).text);
        return;
    }
    const size_t waiting = spool_count(rs.queue);
    if (waiting >= static_cast<size_t>(s->spool_limit)) {
        note(job, "not kept%s: %zu notifications wait already (spool-limit)",
             whom, waiting);
        return;
    }
    SpoolRecord r{};
    r.made_ns = job->made_ns;
    r.uptime = job->uptime;
    r.agent = job->agent;
    r.has_address = job->has_address;
    std::memcpy(r.address, job->address, 4);
    r.enterprise = s->enterprise;
    r.bindings = job->bindings;
    r.bindings_len = job->bindings_len;
    const Problem p = spool_keep(rs.queue, r);
    if (!p.ok()) {
        note(job, "could not keep it%s: %s", whom,
             system_error_text(p.sys_errno).text);
        return;
    }
    s->counts.kept++;
    note(job, "kept in %s%s (%zu waiting)", s->spool_shown, whom, waiting + 1);
}

bool needed(const Session* s, size_t i) {
    const uint32_t bit = uint32_t{1} << i;
    for (const Job* job = s->queue_head; job != nullptr; job = job->next) {
        if (((job->pending | job->running) & bit) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

Problem spooling_open(Session* s, const DestinationSettings& settings,
                      const char* destination) {
    s->spool_limit = settings.spool_limit;
    const Problem p = spool_open_base(settings.spool, &s->spool_fd,
                                      s->error_text, kErrorTextSize);
    if (!p.ok()) {
        return p;
    }
    s->spools = static_cast<ReceiverSpool*>(
        std::calloc(s->receiver_count, sizeof(ReceiverSpool)));
    if (s->spools == nullptr) {
        return failure(NETMGT_ERR_NO_MEMORY, "out of memory");
    }
    s->has_spool = true;
    const Shown shown_destination = shown(destination);
    for (size_t i = 0; i < s->receiver_count; i++) {
        ReceiverSpool& rs = s->spools[i];
        char key[kSpoolKeySize];
        spool_receiver_key(shown_destination.text, s->receivers[i].shown, key);
        const Problem opened = spool_open_queue(
            s->spool_fd, key, shown_destination.text, s->receivers[i].shown,
            &rs.queue);
        rs.open_errno = opened.sys_errno;
    }
    return {};
}

void spooling_close(Session* s) {
    for (size_t i = 0; s->spools != nullptr && i < s->receiver_count; i++) {
        reset_delivery(&s->spools[i]);
        spool_close_queue(&s->spools[i].queue);
    }
    std::free(s->spools);
    s->spools = nullptr;
    if (s->has_spool) {
        close(s->spool_fd);
        s->has_spool = false;
    }
}

SpoolGate spooling_gate(Session* s, size_t i, Job* trigger) {
    ReceiverSpool& rs = s->spools[i];
    if (rs.queue.dir_fd < 0) {
        return SpoolGate::open;  // nothing can wait there
    }
    if (rs.stuck_line != nullptr) {
        return SpoolGate::stuck;
    }
    if (rs.delivering != nullptr) {
        return SpoolGate::busy;
    }
    if (!spool_try_lock(&rs.queue)) {
        s->spool_lock_wanted = true;
        return SpoolGate::busy;
    }
    if (!rs.listed) {
        rs.listed = true;
        spool_list(rs.queue, &rs.names, &rs.count);
    }
    return queue_next_kept(s, i, *trigger) ? SpoolGate::busy : SpoolGate::open;
}

void spooling_fail_stuck(Session* s, Job* job, size_t i) {
    const ReceiverSpool& rs = s->spools[i];
    job_fail(job, i, NETMGT_ERR_UNACKNOWLEDGED, 0, "%s", rs.stuck_line);
    if (job->hint == nullptr) {
        job->hint = rs.stuck_hint;
    }
}

void spooling_kept_job_done(Session* s, Job* job) {
    const auto i = static_cast<size_t>(job->spool_receiver);
    ReceiverSpool& rs = s->spools[i];
    rs.delivering = nullptr;
    if (job->acknowledged != 0) {
        spool_remove(rs.queue, job->spool_name);
        return;
    }
    // The receiver is still away: what comes after waits too.
    make_stuck(&rs, job->failures != nullptr ? job->failures
                                             : "closed before delivery",
               job->hint);
}

void spooling_keep(Session* s, Job* job) {
    for (size_t i = 0; i < s->receiver_count; i++) {
        const uint32_t bit = uint32_t{1} << i;
        if ((job->acknowledged & bit) != 0) {
            continue;
        }
        keep_for(s, job, i);
        if ((job->failed & bit) != 0 && s->spools[i].queue.lock_fd >= 0) {
            char line[128];
            line[0] = '\0';
            append_format(line, sizeof line,
                          "%s did not acknowledge an earlier inform",
                          s->receivers[i].where);
            make_stuck(&s->spools[i], line, job->hint);
        }
    }
}

void spooling_release_idle(Session* s) {
    for (size_t i = 0; i < s->receiver_count; i++) {
        ReceiverSpool& rs = s->spools[i];
        if (rs.queue.lock_fd >= 0 && rs.delivering == nullptr &&
            !needed(s, i)) {
            reset_delivery(&rs);
            spool_unlock(&rs.queue);
        }
    }
}

}  // namespace netmgt
