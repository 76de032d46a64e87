// A kept notification as a spool file holds it: what its messages need
// besides the sender's settings (sysUpTime.0 as it was made, the agent
// number, the SNMPv1 agent address, the enterprise, the bindings and the
// notification's own OID when it has one),
// when it was made, and a checksum that tells a whole file of ours from
// anything else.  No community, passphrase or key is ever in it.
#ifndef NETMGT_SPOOL_SPOOL_RECORD_H
#define NETMGT_SPOOL_SPOOL_RECORD_H

#include <cstddef>
#include <cstdint>

#include "wire/object_id.h"

namespace netmgt {

struct SpoolRecord {
    uint64_t made_ns;  // nanoseconds since 1970
    uint32_t uptime;
    uint32_t agent;
    bool has_address;
    uint8_t address[4];
    ObjectId enterprise;
    const uint8_t* bindings;
    size_t bindings_len;
    bool named;  // by oid, else E.0.agent
    ObjectId oid;
};

// The size of the record's file.
size_t spool_record_size(const SpoolRecord& r);

// Writes the record into out, which has spool_record_size(r) bytes.
void spool_record_encode(const SpoolRecord& r, uint8_t* out);

enum class RecordCheck {
    whole,               // a record of ours, unchanged, that can be sent
    not_a_notification,  // ours and unchanged, but its content is no
                         // notification
    damaged,             // cut, changed, or not ours at all
};

// Reads a whole file of n bytes; bindings points into d.
RecordCheck spool_record_check(const uint8_t* d, size_t n, SpoolRecord* out);

}  // namespace netmgt

#endif
