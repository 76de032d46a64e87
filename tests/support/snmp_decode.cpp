#include "support/snmp_decode.h"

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
    size_t length = p[head++];
    if (length & 0x80) {
        size_t n = length & 0x7F;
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
        v = v << 7 | (t.content[i] & 0x7F);
        if (!(t.content[i] & 0x80)) {
            subids.push_back(v);
            v = 0;
        }
    }
    uint64_t first = subids[0] < 80 ? subids[0] / 40 : 2;
    std::string text = std::to_string(first) + "." + std::to_string(subids[0] - 40 * first);
    for (size_t i = 1; i < subids.size(); i++) {
        text += "." + std::to_string(subids[i]);
    }
    return text;
}

}  // namespace

DecodedTrap decode_trap(const std::vector<uint8_t>& datagram) {
    Tlv message = read_tlv(datagram.data(), datagram.size());
    if (message.tag != 0x30 || message.size != datagram.size()) {
        throw std::runtime_error("message is not one SEQUENCE filling the datagram");
    }
    std::vector<Tlv> top = children(message);
    if (top.size() != 3 || top[1].tag != 0x04) {
        throw std::runtime_error("message is not version, community, PDU");
    }
    DecodedTrap trap;
    trap.version = integer(top[0]);
    trap.community.assign(reinterpret_cast<const char*>(top[1].content), top[1].length);
    trap.pdu_tag = top[2].tag;
    std::vector<Tlv> pdu = children(top[2]);
    if (pdu.size() != 4 || pdu[3].tag != 0x30) {
        throw std::runtime_error("PDU is not request-id, error fields, bindings");
    }
    trap.request_id = integer(pdu[0]);
    trap.request_id_element_size = pdu[0].size;
    trap.error_status = integer(pdu[1]);
    trap.error_index = integer(pdu[2]);
    for (const Tlv& vb : children(pdu[3])) {
        std::vector<Tlv> parts = children(vb);
        if (vb.tag != 0x30 || parts.size() != 2) {
            throw std::runtime_error("binding is not SEQUENCE { name, value }");
        }
        trap.bindings.push_back(Binding{object_id(parts[0]), parts[1].tag,
                                        hex_of(parts[1].content, parts[1].length),
                                        parts[1].size});
    }
    return trap;
}
