// What the library speaks and the limits it keeps: SNMP versions, how a
// destination is notified, and the sizes of what a message carries.  Every
// layer takes these from here, the configuration reader included.
#ifndef NETMGT_WIRE_PROTOCOL_H
#define NETMGT_WIRE_PROTOCOL_H

#include <cstddef>
#include <cstdint>

namespace netmgt {

enum class Notify : uint8_t { trap, inform };
enum class SnmpVersion : uint8_t { v1, v2c, v3 };

// The version field of a message: 0 for SNMPv1, 1 for SNMPv2c, 3.
inline int32_t message_version(SnmpVersion v) {
    return v == SnmpVersion::v1 ? 0 : v == SnmpVersion::v2c ? 1 : 3;
}

// The largest UDP payload over IPv4.
inline constexpr size_t kMaxMessageSize = 65507;

inline constexpr size_t kMaxCommunity = 255;
inline constexpr size_t kMaxSecret = 255;  // a passphrase or key
inline constexpr size_t kMaxUsmName = 32;  // userName, contextName
inline constexpr size_t kMinEngineId = 5;
inline constexpr size_t kMaxEngineId = 32;

// Receivers of one destination, and the longest destination text.
inline constexpr size_t kMaxAddresses = 16;
inline constexpr size_t kMaxAddressText = 512;

}  // namespace netmgt

#endif
