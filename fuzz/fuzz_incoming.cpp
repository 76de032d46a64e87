// Every decoder of incoming messages over arbitrary bytes.  AddressSanitizer
// sees any read past the input (libFuzzer hands it over in a buffer of its
// exact size); the target checks that every view given lies inside the
// input, that every binding of a decoded PDU can be walked, that a refused
// read leaves the reader where it was, and that what the reader accepts the
// encoder writes back byte for byte (both are strict about the shortest
// integer and subidentifier forms).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "require.h"
#include "wire/ber.h"
#include "wire/ber_reader.h"
#include "wire/incoming_message.h"

namespace {

using namespace netmgt;

struct Input {
    const uint8_t* data;
    size_t size;
};

void require_inside(const Input& in, const uint8_t* p, size_t n) {
    const auto begin = reinterpret_cast<uintptr_t>(in.data);
    const auto at = reinterpret_cast<uintptr_t>(p);
    REQUIRE(at >= begin && n <= in.size && at - begin <= in.size - n,
            "view of %zu bytes at offset %td", n, p - in.data);
}

void walk_bindings(const Input& in, BerReader bindings) {
    require_inside(in, bindings.data, bindings.len);
    ObjectId name;
    uint8_t tag;
    BerReader value;
    while (!ber_at_end(bindings)) {
        REQUIRE(next_binding(&bindings, &name, &tag, &value),
                "a binding of a decoded PDU does not decode");
        REQUIRE(name.count >= 2 && name.count <= kMaxArcs && name.arcs[0] <= 2,
                "name of %zu arcs", name.count);
        require_inside(in, value.data, value.len);
    }
}

void check_pdu(const Input& in, const IncomingPdu& pdu) {
    REQUIRE(pdu.tag >= kTagGetRequest && pdu.tag <= kTagReport, "tag %02x",
            pdu.tag);
    REQUIRE(pdu.error_status >= 0 && pdu.error_index >= 0, "%d %d",
            pdu.error_status, pdu.error_index);
    walk_bindings(in, pdu.bindings);
}

void check_scoped_pdu(const Input& in, const uint8_t* d, size_t n,
                      bool must_decode) {
    ScopedPdu s;
    const bool ok = decode_scoped_pdu(d, n, &s);
    REQUIRE(ok || !must_decode, "a plaintext ScopedPDU that v3 accepted");
    if (ok) {
        require_inside(in, s.context_engine_id, s.context_engine_id_len);
        require_inside(in, s.context_name, s.context_name_len);
        check_pdu(in, s.pdu);
    }
    // Decrypted msgData: whatever follows the ScopedPDU is padding, so
    // every exact ScopedPDU is also a padded one.
    ScopedPdu padded;
    const bool padded_ok = decode_decrypted_scoped_pdu(d, n, &padded);
    REQUIRE(padded_ok || !ok, "an exact ScopedPDU refused as a padded one");
    if (padded_ok) {
        require_inside(in, padded.context_engine_id,
                       padded.context_engine_id_len);
        require_inside(in, padded.context_name, padded.context_name_len);
        check_pdu(in, padded.pdu);
    }
}

void check_community(const Input& in) {
    CommunityMessage m;
    if (decode_community_message(in.data, in.size, &m)) {
        REQUIRE(m.version >= 0, "version %d", m.version);
        require_inside(in, m.community, m.community_len);
        check_pdu(in, m.pdu);
    }
}

void check_v3(const Input& in) {
    V3Message m;
    if (!decode_v3_message(in.data, in.size, &m)) {
        return;
    }
    REQUIRE(m.msg_id >= 0 && m.max_size >= 484 && m.security_model >= 1 &&
                m.engine_boots >= 0 && m.engine_time >= 0,
            "a header field out of range");
    REQUIRE(
        m.engine_id_len == 0 || (m.engine_id_len >= 5 && m.engine_id_len <= 32),
        "engine ID of %zu bytes", m.engine_id_len);
    REQUIRE(m.user_len <= 32, "user of %zu bytes", m.user_len);
    require_inside(in, m.engine_id, m.engine_id_len);
    require_inside(in, m.user, m.user_len);
    require_inside(in, m.auth_params, m.auth_params_len);
    REQUIRE(in.data + m.auth_params_offset == m.auth_params, "offset %zu",
            m.auth_params_offset);
    require_inside(in, m.priv_params, m.priv_params_len);
    require_inside(in, m.scoped_pdu, m.scoped_pdu_len);
    REQUIRE(m.scoped_pdu + m.scoped_pdu_len == in.data + in.size,
            "msgData does not close the datagram");
    if (!m.encrypted) {
        check_scoped_pdu(in, m.scoped_pdu, m.scoped_pdu_len, true);
    }
}

// The content of the one element the writer holds.
BerReader written_content(const BerWriter& w) {
    BerReader r = ber_reader(w.buf, w.len);
    uint8_t tag;
    BerReader content{};
    REQUIRE(ber_read_any(&r, &tag, &content) && ber_at_end(r),
            "the encoder wrote something the reader refuses");
    return content;
}

bool same_content(const BerReader& a, const BerReader& b) {
    return a.len == b.len && std::memcmp(a.data, b.data, a.len) == 0;
}

// Tries the typed reads on the element at the front of r.
void check_typed_reads(const BerReader& r, uint8_t tag,
                       const BerReader& content) {
    // Room for 128 arcs of 5 bytes each.
    uint8_t buf[1024];
    BerWriter w = ber_writer(buf, sizeof buf);
    BerReader at = r;
    int32_t i32;
    uint32_t u32;
    ObjectId oid;
    bool ok;
    if (tag == kTagInteger) {
        ok = ber_read_int32(&at, tag, &i32);
        if (ok) {
            ber_put_integer(&w, tag, i32);
        }
    } else if (tag == kTagCounter32 || tag == kTagGauge32 ||
               tag == kTagTimeTicks) {
        ok = ber_read_uint32(&at, tag, &u32);
        if (ok) {
            ber_put_integer(&w, tag, u32);
        }
    } else if (tag == kTagObjectId) {
        ok = ber_read_object_id(&at, &oid);
        if (ok) {
            REQUIRE(oid.count >= 2 && oid.count <= kMaxArcs &&
                        oid_unencodable_reason(oid.arcs[0], oid.arcs[1],
                                               oid.count) == nullptr,
                    "object identifier of %zu arcs", oid.count);
            ber_put_object_id(&w, oid.arcs, oid.count);
        }
    } else {
        return;
    }
    if (!ok) {
        REQUIRE(at.data == r.data && at.len == r.len,
                "a refused read moved the reader");
        return;
    }
    REQUIRE(!w.overflow, "re-encoding overflowed");
    REQUIRE(same_content(written_content(w), content),
            "tag %02x: re-encoded content differs", tag);
}

// Every element, nested ones too, read as any element and as its type.
void walk_elements(BerReader r, int depth) {
    while (!ber_at_end(r)) {
        uint8_t peeked = 0;
        REQUIRE(ber_peek_tag(r, &peeked) && peeked == r.data[0], "peek");
        const BerReader before = r;
        uint8_t tag;
        BerReader content;
        if (!ber_read_any(&r, &tag, &content)) {
            REQUIRE(r.data == before.data && r.len == before.len,
                    "a refused read moved the reader");
            return;
        }
        REQUIRE(tag == peeked, "peek and read disagree");
        check_typed_reads(before, tag, content);
        if ((tag & 0x20) != 0 && depth < 64) {
            walk_elements(content, depth + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Input in{data, size};
    check_community(in);
    check_v3(in);
    check_scoped_pdu(in, data, size, false);
    walk_elements(ber_reader(data, size), 0);
    return 0;
}
