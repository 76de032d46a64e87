/*
 * Keeps the record of one notification's delivery. job_make fills a Job whose id and bindings
 * point either at the caller's memory or at heap copies in the owned_ fields, and job_pdu later
 * reads those pointers the same way in both cases. job_fail moves a receiver's bit to failed and
 * gathers the reasons in one buffer; job_release frees what the job has gathered.
 */
#include "delivery/job.h"

#include <time.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/text_buffer.h"

namespace netmgt {

bool job_make(const Notification& n, uint32_t uptime, bool copy, bool dated,
              Job* job) {
    *job = Job{};
    // Set after the clearing, since a zero here would mean a job kept for receiver 0.
    job->spool_receiver = -1;
    job->agent = n.agent;
    job->has_address = n.has_address;
    std::memcpy(job->address, n.address, sizeof job->address);
    job->uptime = uptime;
    if (dated) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        job->made_ns = static_cast<uint64_t>(now.tv_sec) * 1000000000u +
                       static_cast<uint64_t>(now.tv_nsec);
    }
    job->bindings_len = n.bindings_len;
    job->bindings = n.bindings;
    if (n.named) [[unlikely]] {
        // Without a copy this points into n, which must then outlive the job.
        job->id = &n.id;
        if (copy) {
            job->owned_id = static_cast<NotificationId*>(
                std::malloc(sizeof(NotificationId)));
            if (job->owned_id == nullptr) {
                return false;
            }
            *job->owned_id = n.id;
            job->id = job->owned_id;
        }
    }
    if (copy) {
        // The extra byte keeps empty bindings from asking for zero bytes, for which malloc may
        // return null and look like a lack of memory.
        job->owned_bindings =
            static_cast<uint8_t*>(std::malloc(n.bindings_len + 1));
        if (job->owned_bindings == nullptr) {
            std::free(job->owned_id);
            job->owned_id = nullptr;
            return false;
        }
        std::memcpy(job->owned_bindings, n.bindings, n.bindings_len);
        job->bindings = job->owned_bindings;
    }
    return true;
}

void job_release(Job* job) {
    std::free(job->owned_bindings);
    job->owned_bindings = nullptr;
    std::free(job->failures);
    job->failures = nullptr;
    std::free(job->kept);
    job->kept = nullptr;
    std::free(job->kept_enterprise);
    job->kept_enterprise = nullptr;
    if (job->owned_id != nullptr) {
        std::free(job->owned_id);
        job->owned_id = nullptr;
    }
}

void job_fail(Job* job, size_t i, int32_t code, int sys_errno,
              const char* format, ...) {
    // Receiver 2 has bit 4: pending 6 becomes 2 and failed gains 4. The shift needs i below 32.
    const uint32_t bit = uint32_t{1} << i;
    job->running &= ~bit;
    job->pending &= ~bit;
    job->failed |= bit;
    if (job->code == NETMGT_OK) {
        job->code = code;
        job->sys_errno = sys_errno;
    }
    if (job->failures == nullptr) {
        job->failures = static_cast<char*>(std::malloc(kFailureTextSize));
        if (job->failures == nullptr) {
            // The failed bit and code already stand, so the job still ends as failed; job_outcome
            // then says "out of memory" instead.
            return;
        }
        job->failures[0] = '\0';
    }
    TextBuffer failures = TextBuffer::after(job->failures, kFailureTextSize);
    if (failures.size() > 0) {
        failures.append("; ");
    }
    va_list args;
    va_start(args, format);
    failures.append_vformat(format, args);
    va_end(args);
}

PduFields job_pdu(const Job& job, const EncodedOid& session_enterprise,
                  uint8_t tag, int32_t request_id, EncodedOid* kept) {
    const EncodedOid* enterprise = &session_enterprise;
    if (job.kept_enterprise != nullptr) {
        encode_enterprise(*job.kept_enterprise, kept);
        enterprise = kept;
    }
    PduFields pdu{};
    pdu.tag = tag;
    pdu.request_id = request_id;
    pdu.uptime = job.uptime;
    pdu.enterprise = enterprise;
    pdu.specific = job.agent;
    pdu.id = job.id;
    pdu.bindings = job.bindings;
    pdu.bindings_len = job.bindings_len;
    return pdu;
}

}  // namespace netmgt
