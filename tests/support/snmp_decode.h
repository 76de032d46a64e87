// Decodes a received SNMPv1 or SNMPv2c notification far enough to check
// every field, and encodes the answers a test receiver sends back.
// Decoding throws std::runtime_error on anything malformed.
#ifndef TESTS_SNMP_DECODE_H
#define TESTS_SNMP_DECODE_H

#include <cstdint>
#include <string>
#include <vector>

struct Binding {
    std::string name;           // dotted decimal
    uint8_t tag;                // the value's tag
    std::string value;          // the value's content, in hex
    size_t value_element_size;  // tag, length and content of the value
};

struct DecodedTrap {
    int64_t version = 0;
    std::string community;
    uint8_t pdu_tag = 0;
    int64_t request_id = 0;
    size_t request_id_element_size = 0;
    int64_t error_status = 0;
    int64_t error_index = 0;
    // SNMPv1 Trap-PDU (tag 0xA4), which has these instead of the three
    // fields above:
    std::string enterprise;  // dotted decimal
    std::string agent_addr;  // dotted IPv4
    int64_t generic_trap = 0;
    int64_t specific_trap = 0;
    int64_t time_stamp = 0;
    std::vector<Binding> bindings;
};

// Any PDU of the request form (GetRequest to Report, 0xA0..0xA8) or an
// SNMPv1 Trap-PDU.
DecodedTrap decode_trap(const std::vector<uint8_t>& datagram);

// SEQUENCE { version, community, PDU { request-id, error-status,
// error-index, empty VarBindList } }: a Response to an inform, or one that
// is wrong in a chosen way.
std::vector<uint8_t> encode_message(int64_t version,
                                    const std::string& community,
                                    uint8_t pdu_tag, int64_t request_id,
                                    int64_t error_status = 0,
                                    int64_t error_index = 0);

#endif
