// Decodes a received SNMPv2c trap far enough to check every field.
// Throws std::runtime_error on anything malformed.
#ifndef TESTS_SNMP_DECODE_H
#define TESTS_SNMP_DECODE_H

#include <cstdint>
#include <string>
#include <vector>

struct Binding {
    std::string name;   // dotted decimal
    uint8_t tag;        // the value's tag
    std::string value;  // the value's content, in hex
    size_t value_element_size;  // tag, length and content of the value
};

struct DecodedTrap {
    int64_t version;
    std::string community;
    uint8_t pdu_tag;
    int64_t request_id;
    size_t request_id_element_size;
    int64_t error_status;
    int64_t error_index;
    std::vector<Binding> bindings;
};

DecodedTrap decode_trap(const std::vector<uint8_t>& datagram);

#endif
