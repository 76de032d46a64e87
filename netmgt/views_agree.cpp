// The layers below the C interface take their own view of it (base's
// success code, wire's type and error codes and attribute record) rather
// than include netmgt.h; here, where both are seen, they must agree.
#include <type_traits>

#include "base/problem.h"
#include "netmgt.h"
#include "wire/attribute_view.h"

namespace netmgt {

static_assert(kNoProblem == NETMGT_OK);

static_assert(kTypeInteger == NETMGT_INTEGER);
static_assert(kTypeFloat == NETMGT_FLOAT);
static_assert(kTypeString == NETMGT_STRING);
static_assert(kTypeUnixTime == NETMGT_UNIX_TIME);
static_assert(kTypeEnumeration == NETMGT_ENUMERATION);
static_assert(kTypeOctetString == NETMGT_OCTET_STRING);
static_assert(kTypeObjectId == NETMGT_OBJECT_ID);
static_assert(kTypeIpAddress == NETMGT_IP_ADDRESS);
static_assert(kTypeCounter == NETMGT_COUNTER);
static_assert(kTypeGauge == NETMGT_GAUGE);
static_assert(kTypeTimeTicks == NETMGT_TIMETICKS);
static_assert(kTypeCounter64 == NETMGT_COUNTER64);

static_assert(kErrType == NETMGT_ERR_TYPE);
static_assert(kErrLength == NETMGT_ERR_LENGTH);
static_assert(kErrObjectId == NETMGT_ERR_OBJECT_ID);
static_assert(kErrName == NETMGT_ERR_NAME);
static_assert(kErrTooBig == NETMGT_ERR_TOO_BIG);

// wire's view borrows a record's fields as they are.
static_assert(std::is_convertible_v<decltype(AttributeRecord::name),
                                    decltype(AttributeView::name)>);
static_assert(std::is_same_v<decltype(AttributeRecord::type),
                             decltype(AttributeView::type)>);
static_assert(std::is_same_v<decltype(AttributeRecord::length),
                             decltype(AttributeView::length)>);
static_assert(std::is_same_v<decltype(AttributeRecord::value),
                             decltype(AttributeView::value)>);

}  // namespace netmgt
