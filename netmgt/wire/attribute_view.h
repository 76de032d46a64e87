// wire's own view of the C interface's attributes: the type codes it
// encodes, the error codes it reports and the four fields of a record.
// wire lies below the C interface and so does not include netmgt.h; the
// C interface checks that these values are its own (views_agree.cpp).
#ifndef NETMGT_WIRE_ATTRIBUTE_VIEW_H
#define NETMGT_WIRE_ATTRIBUTE_VIEW_H

#include <cstdint>

namespace netmgt {

// The attribute type codes (NETMGT_INTEGER and the rest in netmgt.h).
inline constexpr int32_t kTypeInteger = 5;
inline constexpr int32_t kTypeFloat = 7;
inline constexpr int32_t kTypeString = 9;
inline constexpr int32_t kTypeUnixTime = 13;
inline constexpr int32_t kTypeEnumeration = 14;
inline constexpr int32_t kTypeOctetString = 16;
inline constexpr int32_t kTypeObjectId = 17;
inline constexpr int32_t kTypeIpAddress = 19;
inline constexpr int32_t kTypeCounter = 20;
inline constexpr int32_t kTypeGauge = 21;
inline constexpr int32_t kTypeTimeTicks = 22;
inline constexpr int32_t kTypeCounter64 = 23;

// The error codes wire reports (NETMGT_ERR_TYPE and the rest).
inline constexpr int32_t kErrType = 6;
inline constexpr int32_t kErrLength = 7;
inline constexpr int32_t kErrObjectId = 8;
inline constexpr int32_t kErrName = 9;
inline constexpr int32_t kErrTooBig = 10;

// One attribute as wire reads it: an AttributeRecord's fields, borrowed.
struct AttributeView {
    const char* name;   // NUL-terminated
    int32_t type;       // one of the type codes above
    int32_t length;     // bytes at value
    const void* value;  // read during the call only
};

}  // namespace netmgt

#endif
