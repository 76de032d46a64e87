// Numbers of SNMP's messages shared by what the library writes and what it
// reads: PDU tags (RFC 3416), msgFlags bits (RFC 3412) and the User-based
// Security Model's number.
#ifndef NETMGT_SNMP_CONSTANTS_H
#define NETMGT_SNMP_CONSTANTS_H

#include <cstdint>

namespace netmgt {

enum : uint8_t {
    kTagGetRequest = 0xA0,
    kTagResponse = 0xA2,
    kTagTrapV1 = 0xA4,
    kTagInform = 0xA6,
    kTagTrapV2 = 0xA7,
    kTagReport = 0xA8,
};

enum : uint8_t {
    kMsgFlagAuth = 0x01,
    kMsgFlagPriv = 0x02,
    kMsgFlagReportable = 0x04,
};

inline constexpr int32_t kSecurityModelUsm = 3;

}  // namespace netmgt

#endif
