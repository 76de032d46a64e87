// Kept spool records over arbitrary bytes, read as a spool file and taken
// as the fields of a record to keep.  The target checks that
//  (a) a file the decoder accepts is exactly the file the encoder writes
//      for what it decoded, its bindings inside the file and no longer
//      than a datagram;
//  (b) every record the spool can keep decodes to the same fields;
//  (c) a kept file with any one byte changed, or cut short, is refused.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "require.h"
#include "spool/spool_record.h"
#include "wire/protocol.h"

namespace {

using namespace netmgt;

using fuzz::Input;

void check_decoded(const uint8_t* data, size_t size) {
    SpoolRecord r;
    if (spool_record_check(data, size, &r) != RecordCheck::whole) {
        return;
    }
    REQUIRE(r.bindings_len <= kMaxMessageSize, "bindings of %zu bytes",
            r.bindings_len);
    REQUIRE(r.bindings >= data && r.bindings + r.bindings_len <= data + size,
            "bindings outside the file");
    REQUIRE(r.enterprise.count >= 2 && r.enterprise.count <= kMaxArcs,
            "enterprise of %zu arcs", r.enterprise.count);
    REQUIRE(spool_record_size(r) == size, "a file of %zu bytes sized %zu", size,
            spool_record_size(r));
    std::vector<uint8_t> written(size);
    spool_record_encode(r, written.data());
    REQUIRE(std::memcmp(written.data(), data, size) == 0,
            "the file written for what was read differs from it");
}

void check_kept(const uint8_t* data, size_t size) {
    Input in{data, size};
    SpoolRecord r{};
    r.made_ns = uint64_t{in.u32()} << 32 | in.u32();
    r.uptime = in.u32();
    r.agent = in.u32();
    r.has_address = (in.byte() & 1) != 0;
    for (uint8_t& b : r.address) {
        b = in.byte();
    }
    r.enterprise.count = 2 + in.byte() % (kMaxArcs - 1);
    for (size_t i = 0; i < r.enterprise.count; i++) {
        r.enterprise.arcs[i] = in.u32();
    }
    r.bindings = in.p;
    r.bindings_len = in.left < kMaxMessageSize ? in.left : kMaxMessageSize;

    std::vector<uint8_t> file(spool_record_size(r));
    spool_record_encode(r, file.data());
    SpoolRecord back;
    // Made-up content may be no notification, but what the writer wrote is
    // never taken for damaged.
    const RecordCheck kept =
        spool_record_check(file.data(), file.size(), &back);
    REQUIRE(kept != RecordCheck::damaged, "a kept record is taken for damaged");
    if (kept != RecordCheck::whole) {
        return;
    }
    REQUIRE(back.made_ns == r.made_ns && back.uptime == r.uptime &&
                back.agent == r.agent,
            "times or agent differ");
    REQUIRE(
        back.has_address == r.has_address &&
            (!r.has_address || std::memcmp(back.address, r.address, 4) == 0),
        "the address differs");
    REQUIRE(
        back.enterprise.count == r.enterprise.count &&
            std::memcmp(back.enterprise.arcs, r.enterprise.arcs,
                        r.enterprise.count * sizeof r.enterprise.arcs[0]) == 0,
        "the enterprise differs");
    REQUIRE(back.bindings_len == r.bindings_len &&
                std::memcmp(back.bindings, r.bindings, r.bindings_len) == 0,
            "the bindings differ");

    // One byte changed, where the input's first byte says, by its second.
    const size_t at =
        (size > 0 ? data[0] * 257u + (size > 1 ? data[1] : 0u) : 0) %
        file.size();
    const uint8_t by =
        static_cast<uint8_t>(size > 2 && data[2] != 0 ? data[2] : 1);
    file[at] ^= by;
    REQUIRE(spool_record_check(file.data(), file.size(), &back) !=
                RecordCheck::whole,
            "a record with byte %zu changed is accepted", at);
    file[at] ^= by;
    REQUIRE(spool_record_check(file.data(), file.size() - 1 - at % 8, &back) !=
                RecordCheck::whole,
            "a record cut short is accepted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_decoded(data, size);
    check_kept(data, size);
    return 0;
}
