/*
 * Takes BER messages apart and builds small ones. read_tlv checks one element against the bytes
 * left, children splits a constructed element with it, and the typed readers turn the pieces into
 * numbers, object identifiers and bindings for decode_trap. The pieces point into the datagram,
 * which must outlive them; the DecodedTrap holds copies. Encoding works from the inside out,
 * because an element's length comes before its content.
 */
#include "support/snmp_decode.h"

#include <initializer_list>
#include <stdexcept>

#include "support/hex.h"

namespace {

struct Tlv {
    uint8_t tag;
    const uint8_t* content;
    size_t length;
    size_t size;  // of the whole element
};

Tlv read_tlv(const uint8_t* p, size_t avail) {
    if (avail < 2) {
        throw std::runtime_error("truncated element");
    }
    size_t head = 1;
    // Below 0x80 this byte is the length itself; otherwise its low seven bits say how many length
    // bytes follow. 82 01 2C gives 300 and leaves head at 4, where the content starts.
    size_t length = p[head++];
    if (length & 0x80) {
        size_t n = length & 0x7F;
        // Zero length bytes would be BER's indefinite form, which is refused. At most three keep
        // the length under 2^24, so the sums with head cannot overflow.
        if (n == 0 || n > 3 || head + n > avail) {
            throw std::runtime_error("bad length");
        }
        length = 0;
        for (size_t i = 0; i < n; i++) {
            length = length << 8 | p[head++];
        }
    }
    if (head + length > avail) {
        throw std::runtime_error("element longer than its container");
    }
    return Tlv{p[0], p + head, length, head + length};
}

std::vector<Tlv> children(const Tlv& t) {
    std::vector<Tlv> out;
    // read_tlv refuses a child longer than what is left and each child takes at least two bytes,
    // so the loop moves on and ends exactly at t.length; a stray last byte throws.
    for (size_t off = 0; off < t.length;) {
        Tlv c = read_tlv(t.content + off, t.length - off);
        out.push_back(c);
        off += c.size;
    }
    return out;
}

int64_t integer(const Tlv& t) {
    if (t.tag != 0x02 || t.length == 0 || t.length > 8) {
        throw std::runtime_error("not an INTEGER");
    }
    // The first byte carries the sign and the rest are added as unsigned: FF 38 is -1 * 256 + 56 =
    // -200.
    int64_t v = static_cast<int8_t>(t.content[0]);
    for (size_t i = 1; i < t.length; i++) {
        v = v * 256 + t.content[i];
    }
    return v;
}

std::string object_id(const Tlv& t) {
    if (t.tag != 0x06 || t.length == 0) {
        throw std::runtime_error("not an OBJECT IDENTIFIER");
    }
    std::vector<uint64_t> subids;
    uint64_t v = 0;
    for (size_t i = 0; i < t.length; i++) {
        // Each byte adds seven bits, and a clear top bit ends the number: BF 08 is 63 * 128 + 8 =
        // 8072.
        v = v << 7 | (t.content[i] & 0x7F);
        if (!(t.content[i] & 0x80)) {
            subids.push_back(v);
            v = 0;
        }
    }
    // The first number packs two arcs as 40 * first + second. 43 gives 1.3; from 80 on the first
    // arc is 2, whose second arc may exceed 39, so 1079 gives 2.999.
    uint64_t first = subids[0] < 80 ? subids[0] / 40 : 2;
    std::string text =
        std::to_string(first) + "." + std::to_string(subids[0] - 40 * first);
    for (size_t i = 1; i < subids.size(); i++) {
        text += "." + std::to_string(subids[i]);
    }
    return text;
}

// Counter32, Gauge32, TimeTicks: unsigned.
int64_t unsigned_value(const Tlv& t, uint8_t tag) {
    // Five bytes, because a 32-bit value with its top bit set needs a leading zero: 4294967295 is
    // sent as 00 FF FF FF FF.
    if (t.tag != tag || t.length == 0 || t.length > 5) {
        throw std::runtime_error("not an unsigned value of the expected tag");
    }
    int64_t v = 0;
    for (size_t i = 0; i < t.length; i++) {
        v = v * 256 + t.content[i];
    }
    return v;
}

std::vector<Binding> bindings_of(const Tlv& list) {
    if (list.tag != 0x30) {
        throw std::runtime_error("variable bindings are not a SEQUENCE");
    }
    std::vector<Binding> out;
    for (const Tlv& vb : children(list)) {
        std::vector<Tlv> parts = children(vb);
        if (vb.tag != 0x30 || parts.size() != 2) {
            throw std::runtime_error("binding is not SEQUENCE { name, value }");
        }
        // The value stays as tag and hex, so a test can check any type, including ones this
        // decoder has no reader for.
        out.push_back(Binding{object_id(parts[0]), parts[1].tag,
                              hex_of(parts[1].content, parts[1].length),
                              parts[1].size});
    }
    return out;
}

// Uses the shortest form: 5 becomes 05, 200 becomes 81 C8 and 300 becomes 82 01 2C.
void put_length(std::vector<uint8_t>* out, size_t n) {
    if (n < 0x80) {
        out->push_back(static_cast<uint8_t>(n));
        return;
    }
    std::vector<uint8_t> bytes;
    for (; n > 0; n >>= 8) {
        bytes.insert(bytes.begin(), static_cast<uint8_t>(n & 0xFF));
    }
    out->push_back(static_cast<uint8_t>(0x80 | bytes.size()));
    out->insert(out->end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> element(uint8_t tag, const std::vector<uint8_t>& content) {
    std::vector<uint8_t> out = {tag};
    put_length(&out, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

std::vector<uint8_t> integer_element(int64_t v) {
    std::vector<uint8_t> content;
    for (;;) {
        content.insert(content.begin(), static_cast<uint8_t>(v & 0xFF));
        const int64_t rest = v >> 8;
        const bool sign = (content.front() & 0x80) != 0;
        // Stops once the remaining bits only repeat the sign of the front byte, which gives the
        // shortest encoding. 200 starts as C8, which would read as negative, so a 00 goes before
        // it; -200 becomes FF 38.
        if ((rest == 0 && !sign) || (rest == -1 && sign)) {
            break;
        }
        v = rest;
    }
    return element(0x02, content);
}

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

}  // namespace

DecodedTrap decode_trap(const std::vector<uint8_t>& datagram) {
    Tlv message = read_tlv(datagram.data(), datagram.size());
    // Comparing the sizes also refuses bytes after the message.
    if (message.tag != 0x30 || message.size != datagram.size()) {
        throw std::runtime_error(
            "message is not one SEQUENCE filling the datagram");
    }
    std::vector<Tlv> top = children(message);
    if (top.size() != 3 || top[1].tag != 0x04) {
        throw std::runtime_error("message is not version, community, PDU");
    }
    DecodedTrap trap;
    trap.version = integer(top[0]);
    trap.community.assign(reinterpret_cast<const char*>(top[1].content),
                          top[1].length);
    trap.pdu_tag = top[2].tag;
    std::vector<Tlv> pdu = children(top[2]);
    // This PDU has six parts in an order of its own. It must return here, because its tag also
    // lies in the range accepted below.
    if (trap.pdu_tag == 0xA4) {
        if (pdu.size() != 6 || pdu[1].tag != 0x40 || pdu[1].length != 4) {
            throw std::runtime_error(
                "Trap-PDU is not enterprise, agent-addr, generic-trap, "
                "specific-trap, time-stamp, bindings");
        }
        trap.enterprise = object_id(pdu[0]);
        const uint8_t* a = pdu[1].content;
        trap.agent_addr = std::to_string(a[0]) + "." + std::to_string(a[1]) +
                          "." + std::to_string(a[2]) + "." +
                          std::to_string(a[3]);
        trap.generic_trap = integer(pdu[2]);
        trap.specific_trap = integer(pdu[3]);
        trap.time_stamp = unsigned_value(pdu[4], 0x43);
        trap.bindings = bindings_of(pdu[5]);
        return trap;
    }
    if (trap.pdu_tag < 0xA0 || trap.pdu_tag > 0xA8 || pdu.size() != 4) {
        throw std::runtime_error(
            "PDU is not request-id, error fields, bindings");
    }
    trap.request_id = integer(pdu[0]);
    // Counts tag and length too: a request-id of 1 takes 3 bytes.
    trap.request_id_element_size = pdu[0].size;
    trap.error_status = integer(pdu[1]);
    trap.error_index = integer(pdu[2]);
    trap.bindings = bindings_of(pdu[3]);
    return trap;
}

std::vector<uint8_t> encode_message(int64_t version,
                                    const std::string& community,
                                    uint8_t pdu_tag, int64_t request_id,
                                    int64_t error_status, int64_t error_index) {
    const std::vector<uint8_t> pdu = element(
        pdu_tag,
        joined({integer_element(request_id), integer_element(error_status),
                integer_element(error_index), element(0x30, {})}));
    return element(0x30,
                   joined({integer_element(version),
                           element(0x04, std::vector<uint8_t>(community.begin(),
                                                              community.end())),
                           pdu}));
}
