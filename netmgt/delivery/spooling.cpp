/*
 * Sends what the spool keeps ahead of new notifications, receiver by receiver, and keeps what goes
 * unacknowledged. A job passes spooling_gate first, which takes the receiver's lock, lists its
 * files once and starts the next as a job of its own; when that ends, spooling_kept_job_done
 * either clears the way or makes the receiver stuck. spooling_keep only stores pointers to jobs
 * and spooling_write_kept reads them, so jobs must stay allocated between the two.
 * spooling_release_idle drops the lock, the listing and the stuck state together.
 */
#include "delivery/spooling.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/system_error.h"
#include "delivery/informs.h"
#include "text/shown_text.h"
#include "transport/destination.h"

namespace netmgt {

namespace {

constexpr size_t kKeptNoteSize = 1024;

// Flushing such a destination later would need its community on disk.
constexpr char kCommunityInText[] =
    "the destination's text holds its community; name it in the "
    "configuration file to use the spool";

// Forgets the listing and the stuck state, so that the next gate lists afresh. The count of
// waiting files stays, and stuck_hint is borrowed, so it is not freed.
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
    // The first reason stands until reset_delivery. why is copied, as callers pass stack buffers;
    // hint is not, so it must outlive the stuck state.
    if (rs->stuck_line == nullptr) {
        rs->stuck_line = strdup(why);
        rs->stuck_hint = hint;
    }
}

// One fewer waits: delivered, set aside, or found to be no notification.
void count_down(ReceiverSpool* rs) {
    // Before the first count there is nothing to correct, and at zero the unsigned count would
    // wrap.
    if (rs->counted && rs->waiting > 0) {
        rs->waiting--;
    }
}

// Asks the spool once, then relies on the running count; spooling_gate replaces it with the length
// of each new listing.
size_t waiting(ReceiverSpool* rs) {
    if (!rs->counted) {
        rs->waiting = spool_count(rs->queue);
        rs->counted = true;
    }
    return rs->waiting;
}

// A kept file that holds nothing to send stays out of the queue, where
// netmgt-spool list shows it; if it cannot be moved the receiver is stuck.
void set_aside(ReceiverSpool* rs, const char* name, const char* why) {
    const Problem p = spool_set_aside(rs->queue, name, why);
    if (p.ok()) {
        count_down(rs);
        return;
    }
    char line[kKeptNoteSize];
    TextBuffer(line).append_format("%s/%s could not be set aside (%s): %s",
                                   rs->place, name, why,
                                   system_error_text(p.sys_errno).text);
    // The file is still in the queue, so going on would let later notifications pass it.
    make_stuck(rs, line, nullptr);
}

// The next kept notification for receiver i as a job at the front of the
// queue, begun at once; false when none is left to load.
bool queue_next_kept(Session* s, size_t i, const Job& trigger) {
    ReceiverSpool& rs = s->spool.receivers[i];
    // set_aside may make the receiver stuck, which ends the loop just as the end of the list does.
    while (rs.next < rs.count && rs.stuck_line == nullptr) {
        // next moves on before the load, so each name is tried once per listing, whatever comes of
        // it.
        const char* name = rs.names[rs.next++];
        uint8_t* data = nullptr;
        SpoolRecord record;
        const SpoolLoad loaded = spool_load(rs.queue, name, &data, &record);
        if (loaded == SpoolLoad::unusable) {
            set_aside(&rs, name, "it holds no notification that can be sent");
            continue;
        }
        if (loaded != SpoolLoad::whole) {
            count_down(&rs);  // gone, damaged or not ours: left alone
            continue;
        }
        auto* job = static_cast<Job*>(std::calloc(1, sizeof(Job)));
        // The enterprise and the id get memory of their own, as record ends with this iteration
        // and the job lives on.
        auto* enterprise =
            static_cast<ObjectId*>(std::malloc(sizeof(ObjectId)));
        auto* id = record.named ? static_cast<NotificationId*>(
                                      std::malloc(sizeof(NotificationId)))
                                : nullptr;
        if (job == nullptr || enterprise == nullptr ||
            (record.named && id == nullptr)) {
            std::free(job);
            std::free(enterprise);
            std::free(id);
            std::free(data);
            return false;
        }
        if (id != nullptr) {
            // Informs are SNMPv2c or SNMPv3: the SNMPv1 fields are not used.
            notification_id_make(record.oid, nullptr, id);
        }
        job->id = id;
        job->owned_id = id;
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
        // spooling_kept_job_done removes the file, or sets it aside, by this name.
        std::memcpy(job->spool_name, name, sizeof job->spool_name);
        // It gets no more time than the job that wanted the receiver.
        job->deadline = trigger.deadline;
        // One bit per receiver, and this job goes to receiver i alone: i = 2 gives 4.
        job->pending = uint32_t{1} << i;
        s->queue.waiting.push_front(job);
        // From here the gate answers busy until spooling_kept_job_done clears this, so one kept
        // notification is under way at a time.
        rs.delivering = job;
        informs_begin(s, job, i);
        return true;
    }
    return false;
}

// Declared apart because GCC takes no attribute after the parameter list of a definition; it has
// the compiler check the arguments against format.
void note(Job* job, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Adds one remark to the job's kept text. Each starts with "; ", the first too, so two receivers
// give "; kept in ...; not kept for ...". Without memory the remark is dropped.
void note(Job* job, const char* format, ...) {
    if (job->kept == nullptr) {
        job->kept = static_cast<char*>(std::malloc(kKeptNoteSize));
        if (job->kept == nullptr) {
            return;
        }
        job->kept[0] = '\0';
    }
    TextBuffer kept = TextBuffer::after(job->kept, kKeptNoteSize);
    kept.append("; ");
    va_list args;
    va_start(args, format);
    kept.append_vformat(format, args);
    va_end(args);
}

// Which receiver, when the destination has several.
struct Whom {
    char text[80];
};

// Returned by value, so the text lasts until the end of the call it is an argument of. With one
// receiver it is empty.
Whom whom(const Session* s, size_t i) {
    Whom w{};
    if (s->receivers.count > 1) {
        TextBuffer(w.text).append_format(" for %s", s->receivers[i].where);
    }
    return w;
}

bool refused_for_good(const Job& job, size_t i) {
    return (job.refused & (uint32_t{1} << i)) != 0;
}

// Marks the job to be kept for receiver i, unless it cannot be.
void keep_for(Session* s, Job* job, size_t i) {
    ReceiverSpool& rs = s->spool.receivers[i];
    if (rs.unusable[0] != '\0') {
        note(job, "not kept%s: %s", whom(s, i).text, rs.unusable);
        return;
    }
    // What is set aside is outside the limit.
    if (!refused_for_good(*job, i)) {
        // Marked jobs are not on disk yet, so they are added: with a limit of 100, 98 waiting and
        // 2 marked, the next one is not kept.
        const size_t already = waiting(&rs) + rs.keeping_count;
        if (already >= static_cast<size_t>(s->spool.limit)) {
            note(job,
                 "not kept%s: %zu notifications wait already (spool-limit)",
                 whom(s, i).text, already);
            return;
        }
    }
    if (rs.keeping_count == rs.keeping_room) {
        // Room for 64, then doubled: the 65th job raises it to 128.
        const size_t room = rs.keeping_room == 0 ? 64 : rs.keeping_room * 2;
        // An array of pointers to jobs, not of jobs.
        auto* more = static_cast<Job**>(std::realloc(
            rs.keeping,
            room * sizeof(Job*)));  // NOLINT(bugprone-sizeof-expression)
        if (more == nullptr) {
            note(job, "could not keep it%s: out of memory", whom(s, i).text);
            return;
        }
        // Replaced only on success, since a failed realloc leaves the old array, with the jobs
        // marked so far, in place.
        rs.keeping = more;
        rs.keeping_room = room;
    }
    rs.keeping[rs.keeping_count++] = job;
}

// Writes receiver i's batch and says for each job what became of it.
void write_batch(Session* s, size_t i) {
    ReceiverSpool& rs = s->spool.receivers[i];
    const size_t n = rs.keeping_count;
    auto* items =
        static_cast<SpoolKeeping*>(std::calloc(n, sizeof(SpoolKeeping)));
    size_t kept = 0;
    // Stands if items cannot be allocated: kept is then still 0, and the loop below gives every
    // job this error.
    Problem p = failure(NETMGT_ERR_NO_MEMORY, "out of memory", ENOMEM);
    if (items != nullptr) {
        for (size_t k = 0; k < n; k++) {
            const Job& job = *rs.keeping[k];
            SpoolRecord& r = items[k].record;
            r.made_ns = job.made_ns;
            r.uptime = job.uptime;
            r.agent = job.agent;
            r.has_address = job.has_address;
            std::memcpy(r.address, job.address, 4);
            r.enterprise = s->enterprise;
            r.bindings = job.bindings;
            r.bindings_len = job.bindings_len;
            // A notification without an id is stored unnamed, and queue_next_kept gives its job a
            // null id again.
            r.named = job.id != nullptr;
            if (r.named) {
                r.oid = job.id->oid;
            }
            // A reason here means the item is to be set aside; null means it is to wait in the
            // queue.
            items[k].set_aside_why =
                refused_for_good(job, i)
                    ? (job.failures != nullptr ? job.failures
                                               : "refused by its receiver")
                    : nullptr;
        }
        p = spool_keep_batch(rs.queue, items, n, &kept);
    }
    for (size_t k = 0; k < n; k++) {
        Job* job = rs.keeping[k];
        // kept counts from the front of the batch: with n = 3 and kept = 2, the third job gets the
        // error. This test also comes before items is read, which may be null when kept is 0.
        if (k >= kept) {
            note(job, "could not keep it%s: %s", whom(s, i).text,
                 system_error_text(p.sys_errno).text);
        } else if (items[k].set_aside_why != nullptr) {
            // Counts as kept for the session, but not in rs.waiting, as it is not in the queue.
            s->counts.kept++;
            note(job, "set aside in %s%s, as its receiver refused it",
                 s->spool.shown, whom(s, i).text);
        } else {
            // keep_for has already had the count made for a job that was not refused, so 4 waiting
            // becomes "(5 waiting)" in the note.
            rs.waiting++;
            s->counts.kept++;
            note(job, "kept in %s%s (%zu waiting)", s->spool.shown,
                 whom(s, i).text, rs.waiting);
        }
    }
    std::free(items);
    // The array stays for the next batch; spooling_close frees it.
    rs.keeping_count = 0;
}

bool needed(const Session* s, size_t i) {
    return s->queue.wants(uint32_t{1} << i);
}

}  // namespace

// Fails only when the base directory does or memory runs out. Trouble with one receiver's queue is
// written to its unusable text and the session still opens.
Problem spooling_open(Session* s, const DestinationSettings& settings,
                      const char* destination) {
    s->spool.limit = settings.spool_limit;
    TextBuffer why = s->error.scratch();
    const Problem p = spool_open_base(settings.spool, &s->spool.dir_fd, &why);
    if (!p.ok()) {
        return p;
    }
    s->spool.receivers = static_cast<ReceiverSpool*>(
        std::calloc(s->receivers.count, sizeof(ReceiverSpool)));
    if (s->spool.receivers == nullptr) {
        return failure(NETMGT_ERR_NO_MEMORY, "out of memory");
    }
    s->spool.on = true;
    const bool community_in_text = destination_may_hold_community(destination);
    const Shown shown_destination = shown(destination);
    for (size_t i = 0; i < s->receivers.count; i++) {
        ReceiverSpool& rs = s->spool.receivers[i];
        // calloc left zeroes, and 0 is a valid descriptor; -1 is what the tests of lock_fd >= 0
        // take as no lock held.
        rs.queue = SpoolQueue{-1, -1};
        if (community_in_text) {
            TextBuffer(rs.unusable).append(kCommunityInText);
            continue;
        }
        char key[kSpoolKeySize];
        spool_receiver_key(shown_destination.text, s->receivers[i].shown, key);
        TextBuffer(rs.place).append_format("%s/%s", s->spool.shown, key);
        const Problem opened =
            spool_open_queue(s->spool.dir_fd, key, shown_destination.text,
                             s->receivers[i].shown, &rs.queue);
        if (opened.ok()) {
            continue;
        }
        TextBuffer unusable(rs.unusable);
        unusable.append_format("spool directory \"%s\" ", rs.place);
        // EPERM comes with a reason in words, which follows the quoted path; for other errors the
        // system's text is used.
        if (opened.sys_errno == EPERM) {
            unusable.append(opened.reason);
        } else {
            unusable.append_format("cannot be opened: %s",
                                   system_error_text(opened.sys_errno).text);
        }
    }
    return {};
}

void spooling_close(Session* s) {
    // With no array there is nothing to release, so a second close does nothing.
    for (size_t i = 0; s->spool.receivers != nullptr && i < s->receivers.count;
         i++) {
        reset_delivery(&s->spool.receivers[i]);
        // Frees the list, not the jobs in it. spooling_write_kept must have run before if marked
        // jobs are to reach the disk.
        std::free(s->spool.receivers[i].keeping);
        spool_close_queue(&s->spool.receivers[i].queue);
    }
    std::free(s->spool.receivers);
    s->spool.receivers = nullptr;
    if (s->spool.on) {
        close(s->spool.dir_fd);
        s->spool.on = false;
    }
}

SpoolGate spooling_gate(Session* s, size_t i, Job* trigger) {
    ReceiverSpool& rs = s->spool.receivers[i];
    // The first three answers come from memory; the lock is tried only when no trouble is known
    // and no kept job is under way.
    if (rs.unusable[0] != '\0') {
        return SpoolGate::unusable;
    }
    if (rs.stuck_line != nullptr) {
        return SpoolGate::stuck;
    }
    if (rs.delivering != nullptr) {
        return SpoolGate::busy;
    }
    switch (spool_try_lock(&rs.queue)) {
        case SpoolLock::busy:
            rs.held_elsewhere = true;
            s->spool.lock_wanted = true;
            return SpoolGate::busy;
        case SpoolLock::failed:
            TextBuffer(rs.unusable)
                .append_format("the lock %s/.lock cannot be taken: %s",
                               rs.place, system_error_text(errno).text);
            // Makes the reason temporary: spooling_release_idle clears it, while reasons written
            // by spooling_open stay.
            rs.lock_failed = true;
            return SpoolGate::unusable;
        case SpoolLock::held:
            rs.held_elsewhere = false;
            break;
    }
    // Done with the lock held, once until reset_delivery; later calls go on from rs.next.
    if (!rs.listed) {
        rs.listed = true;
        spool_list(rs.queue, true, &rs.names, &rs.count);
        // What other processes kept or delivered meanwhile is known now.
        rs.waiting = rs.count;
        rs.counted = true;
    }
    // The trigger has to ask again after each kept one: with two files waiting, both must be dealt
    // with before the answer is open.
    if (queue_next_kept(s, i, *trigger)) {
        return SpoolGate::busy;
    }
    // No job was started either when a file could not be set aside, and then the receiver is
    // stuck, not free.
    return rs.stuck_line != nullptr ? SpoolGate::stuck : SpoolGate::open;
}

void spooling_fail_stuck(Session* s, Job* job, size_t i) {
    const ReceiverSpool& rs = s->spool.receivers[i];
    // Passed as an argument, not as the format, since the reason may contain a percent sign.
    job_fail(job, i, NETMGT_ERR_UNACKNOWLEDGED, 0, "%s", rs.stuck_line);
    if (job->hint == nullptr) {
        job->hint = rs.stuck_hint;
    }
}

void spooling_fail_unusable(Session* s, Job* job, size_t i) {
    job_fail(job, i, NETMGT_ERR_UNACKNOWLEDGED, 0,
             "the spool cannot be used for %s: %s", s->receivers[i].where,
             s->spool.receivers[i].unusable);
}

// Acknowledged removes the file and refused sets it aside; any other end leaves it in the queue,
// still counted, with the receiver stuck.
void spooling_kept_job_done(Session* s, Job* job) {
    const auto i = static_cast<size_t>(job->spool_receiver);
    ReceiverSpool& rs = s->spool.receivers[i];
    rs.delivering = nullptr;
    // The job went to one receiver, so any bit set here is that receiver's.
    if (job->acknowledged != 0) {
        spool_remove(rs.queue, job->spool_name);
        count_down(&rs);
        return;
    }
    // A receiver that answered is up: resending what it refused would not
    // change its answer, so the rest go on without it.
    if (refused_for_good(*job, i)) {
        set_aside(&rs, job->spool_name,
                  job->failures != nullptr ? job->failures
                                           : "refused by its receiver");
        return;
    }
    // The receiver is still away: what comes after waits too.
    make_stuck(
        &rs,
        job->failures != nullptr ? job->failures : "closed before delivery",
        job->hint);
}

void spooling_keep(Session* s, Job* job) {
    for (size_t i = 0; i < s->receivers.count; i++) {
        const uint32_t bit = uint32_t{1} << i;
        // Each receiver is settled apart: with three receivers and acknowledged = 1, the job is
        // marked for receivers 1 and 2.
        if ((job->acknowledged & bit) != 0) {
            continue;
        }
        keep_for(s, job, i);
        // Without the lock no stuck state is set, as spooling_release_idle clears it only for a
        // receiver whose lock is held.
        if ((job->failed & bit) != 0 && !refused_for_good(*job, i) &&
            s->spool.receivers[i].queue.lock_fd >= 0) {
            char line[128];
            TextBuffer(line).append_format(
                "%s did not acknowledge an earlier inform",
                s->receivers[i].where);
            make_stuck(&s->spool.receivers[i], line, job->hint);
        }
    }
}

void spooling_write_kept(Session* s) {
    for (size_t i = 0; i < s->receivers.count; i++) {
        // write_batch empties the list, so a second call writes nothing twice.
        if (s->spool.receivers[i].keeping_count > 0) {
            write_batch(s, i);
        }
    }
}

void spooling_release_idle(Session* s) {
    for (size_t i = 0; i < s->receivers.count; i++) {
        ReceiverSpool& rs = s->spool.receivers[i];
        // A kept job under way needs the lock even when no other job wants the receiver.
        if (rs.delivering != nullptr || needed(s, i)) {
            continue;
        }
        if (rs.queue.lock_fd >= 0) {
            // The listing holds only under the lock, as other processes may change the directory
            // afterwards. Clearing the stuck state gives the receiver a new try on a later send.
            reset_delivery(&rs);
            spool_unlock(&rs.queue);
        }
        // A lock that could not be taken is tried again on the next send.
        if (rs.lock_failed) {
            rs.unusable[0] = '\0';
            rs.lock_failed = false;
        }
    }
}

}  // namespace netmgt
