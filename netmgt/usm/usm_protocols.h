// The User-based Security Model's authentication and privacy protocols
// that the library offers.  MD5 and DES are not among them: both are
// broken.
#ifndef NETMGT_USM_PROTOCOLS_H
#define NETMGT_USM_PROTOCOLS_H

#include <cstddef>
#include <cstdint>

namespace netmgt {

enum class AuthProtocol : uint8_t { sha1, sha224, sha256, sha384, sha512 };

// aes192 and aes256 extend the localized key as draft-blumenthal-aes-usm
// does (net-snmp's AES-192 and AES-256); the _c ones as
// draft-reeder-snmpv3-usm-3desede does (net-snmp's AES-192-C, AES-256-C).
enum class PrivProtocol : uint8_t {
    none,
    aes128,
    aes192,
    aes256,
    aes192_c,
    aes256_c
};

}  // namespace netmgt

#endif
