/*
 * Lays a notification out as one checksummed byte string and reads it back. The encoder and the
 * checker go through the same fields in the same order, integers high byte first, between a fixed
 * text at the start and a CRC-32 at the end, so a change of layout touches the size, the encoder
 * and the checker together. The checker tests the fixed text and the CRC before it uses a field,
 * which is how it tells damage from content that cannot be sent.
 */
#include "spool/spool_record.h"

#include <cstring>

#include "wire/ber_reader.h"
#include "wire/protocol.h"

namespace netmgt {

namespace {

constexpr char kMagic[] = "NETMGT-SPOOL\n";
constexpr size_t kMagicLength = sizeof kMagic - 1;
// Format 2 adds the notification's OID after the bindings.  A record
// without one is still written as format 1, which every reader knows.
constexpr uint8_t kFormat = 1;
constexpr uint8_t kFormatNamed = 2;

// CRC-32 (IEEE 802.3), bit by bit: a check against damage, not against
// forgery, and a file is read once per delivery.
uint32_t crc32(const uint8_t* d, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        crc ^= d[i];
        for (int k = 0; k < 8; k++) {
            // The subtraction gives all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// It checks no bounds: the buffer must have the size that spool_record_size gives.
struct Writer {
    uint8_t* p;
    void bytes(const void* b, size_t n) {
        if (n > 0) {  // b may be null then, which memcpy does not take
            std::memcpy(p, b, n);
            p += n;
        }
    }
    void u8(uint8_t v) { *p++ = v; }
    void u32(uint32_t v) {
        for (int i = 3; i >= 0; i--) {
            *p++ = static_cast<uint8_t>(v >> (8 * i));
        }
    }
    void u64(uint64_t v) {
        u32(static_cast<uint32_t>(v >> 32));
        u32(static_cast<uint32_t>(v));
    }
};

// Failure sticks: after one read past the end, every later take returns null and the integers read
// as 0, so several fields can be read before ok is tested once.
struct Reader {
    const uint8_t* p;
    size_t left;
    bool ok = true;
    const uint8_t* take(size_t n) {
        if (!ok || left < n) {
            ok = false;
            return nullptr;
        }
        const uint8_t* at = p;
        p += n;
        left -= n;
        return at;
    }
    uint8_t u8() {
        const uint8_t* b = take(1);
        return b != nullptr ? b[0] : 0;
    }
    uint32_t u32() {
        const uint8_t* b = take(4);
        if (b == nullptr) {
            return 0;
        }
        return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 |
               uint32_t{b[2]} << 8 | b[3];
    }
    uint64_t u64() {
        // Read in a statement of its own, because the operands of | may be evaluated in either
        // order.
        const uint64_t high = u32();
        return high << 32 | u32();
    }
};

// Whether the bindings are variable bindings as a message carries them:
// SEQUENCEs of a name and a value, nothing else.
bool are_bindings(const uint8_t* d, size_t n) {
    BerReader list = ber_reader(d, n);
    while (!ber_at_end(list)) {
        BerReader binding;
        ObjectId name;
        uint8_t tag = 0;
        BerReader value;
        // The last test refuses bytes left over after the value inside one binding.
        if (!ber_read_element(&list, 0x30, &binding) ||
            !ber_read_object_id(&binding, &name) ||
            !ber_read_any(&binding, &tag, &value) || !ber_at_end(binding)) {
            return false;
        }
    }
    return true;
}

}  // namespace

size_t spool_record_size(const SpoolRecord& r) {
    // In file order: with 7 enterprise arcs, no bindings and no OID it is 13 + 1 + 8 + 4 + 4 + 1 +
    // 4 + 1 + 28 + 4 + 4 = 72 bytes.
    return kMagicLength + 1 + 8 + 4 + 4 + 1 + 4 + 1 + 4 * r.enterprise.count +
           4 + r.bindings_len + (r.named ? 1 + 4 * r.oid.count : 0) + 4;
}

void spool_record_encode(const SpoolRecord& r, uint8_t* out) {
    Writer w{out};
    w.bytes(kMagic, kMagicLength);
    w.u8(r.named ? kFormatNamed : kFormat);
    w.u64(r.made_ns);
    w.u32(r.uptime);
    w.u32(r.agent);
    w.u8(r.has_address ? 1 : 0);
    w.bytes(r.address, 4);
    w.u8(static_cast<uint8_t>(r.enterprise.count));
    for (size_t i = 0; i < r.enterprise.count; i++) {
        w.u32(r.enterprise.arcs[i]);
    }
    w.u32(static_cast<uint32_t>(r.bindings_len));
    w.bytes(r.bindings, r.bindings_len);
    if (r.named) {
        w.u8(static_cast<uint8_t>(r.oid.count));
        for (size_t i = 0; i < r.oid.count; i++) {
            w.u32(r.oid.arcs[i]);
        }
    }
    // The checksum covers every byte before itself, fixed text included; the checker takes it over
    // n - 4 bytes to match.
    w.u32(crc32(out, static_cast<size_t>(w.p - out)));
}

RecordCheck spool_record_check(const uint8_t* d, size_t n, SpoolRecord* out) {
    // The length test comes first: it keeps memcmp inside d and the subtractions below from
    // wrapping.
    if (n < kMagicLength + 4 || std::memcmp(d, kMagic, kMagicLength) != 0) {
        return RecordCheck::damaged;
    }
    Reader body{d + n - 4, 4};
    if (body.u32() != crc32(d, n - 4)) {
        return RecordCheck::damaged;
    }
    // From here the file is as it was written: what is wrong with it will
    // be as wrong on every delivery.
    Reader r{d + kMagicLength, n - kMagicLength - 4};
    const uint8_t format = r.u8();
    if (format != kFormat && format != kFormatNamed) {
        return RecordCheck::not_a_notification;
    }
    out->made_ns = r.u64();
    out->uptime = r.u32();
    out->agent = r.u32();
    const uint8_t has_address = r.u8();
    const uint8_t* address = r.take(4);
    const size_t arcs = r.u8();
    // The arc count bounds the writes into arcs, and ok must hold before address, which is null
    // after a short read, is copied.
    if (!r.ok || has_address > 1 || arcs < 2 || arcs > kMaxArcs) {
        return RecordCheck::not_a_notification;
    }
    out->has_address = has_address == 1;
    std::memcpy(out->address, address, 4);
    out->enterprise.count = arcs;
    for (size_t i = 0; i < arcs; i++) {
        out->enterprise.arcs[i] = r.u32();
    }
    out->bindings_len = r.u32();
    out->bindings = r.take(out->bindings_len);
    out->named = format == kFormatNamed;
    out->oid.count = 0;
    if (out->named) {
        const size_t oid_arcs = r.u8();
        if (!r.ok || oid_arcs < 2 || oid_arcs > kMaxArcs) {
            return RecordCheck::not_a_notification;
        }
        out->oid.count = oid_arcs;
        for (size_t i = 0; i < oid_arcs; i++) {
            out->oid.arcs[i] = r.u32();
        }
        if (oid_unencodable_reason(out->oid.arcs[0], out->oid.arcs[1],
                                   oid_arcs) != nullptr) {
            return RecordCheck::not_a_notification;
        }
    }
    // The order matters: bindings is null after a short read, so ok must be tested before
    // are_bindings runs. left == 0 refuses bytes between the last field and the checksum.
    const bool whole = r.ok && r.left == 0 &&
                       out->bindings_len <= kMaxMessageSize &&
                       are_bindings(out->bindings, out->bindings_len);
    return whole ? RecordCheck::whole : RecordCheck::not_a_notification;
}

}  // namespace netmgt
