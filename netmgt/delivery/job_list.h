// Jobs in the order they were put in a list, linked through the jobs
// themselves: a job is in one list at a time, and leaves it in constant
// time wherever it stands.  Zero bytes are an empty list.
#ifndef NETMGT_DELIVERY_JOB_LIST_H
#define NETMGT_DELIVERY_JOB_LIST_H

#include "delivery/job.h"

namespace netmgt {

struct JobList {
    Job* head;
    Job* tail;

    bool empty() const { return head == nullptr; }

    // Puts job, in no list, last.
    void push_back(Job* job) {
        job->prev = tail;
        job->next = nullptr;
        if (tail == nullptr) {
            head = job;
        } else {
            tail->next = job;
        }
        tail = job;
    }

    // Puts job, in no list, first.
    void push_front(Job* job) {
        job->prev = nullptr;
        job->next = head;
        if (head == nullptr) {
            tail = job;
        } else {
            head->prev = job;
        }
        head = job;
    }

    // Takes job, which is in this list, out of it.
    void remove(Job* job) {
        (job->prev == nullptr ? head : job->prev->next) = job->next;
        (job->next == nullptr ? tail : job->next->prev) = job->prev;
        job->prev = nullptr;
        job->next = nullptr;
    }

    // Takes every job: the list is left empty and the jobs returned, in
    // order, for the caller to walk by next.
    JobList take_all() {
        const JobList all = *this;
        head = nullptr;
        tail = nullptr;
        return all;
    }
};

}  // namespace netmgt

#endif
