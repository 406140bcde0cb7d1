// The server client's status is a type of its own: no integer and no status
// of the device link passes for it, nor it for them, without a cast.
#include <cstdint>
#include <type_traits>

#include "device/DeviceDriver.h"
#include "wire/device/DeviceStatus.h"
#include "wire/update/ServerStatus.h"

namespace torvik::test {
namespace {

template <class A, class B>
constexpr bool kConvertEitherWay = std::is_convertible_v<A, B> || std::is_convertible_v<B, A>;

static_assert(!kConvertEitherWay<ServerStatus, int>);
static_assert(!kConvertEitherWay<ServerStatus, std::int32_t>);
static_assert(!kConvertEitherWay<ServerStatus, std::uint32_t>);
static_assert(!kConvertEitherWay<ServerStatus, DeviceStatus>);
static_assert(!kConvertEitherWay<ServerStatus, DriverStatus>);
static_assert(!std::is_assignable_v<ServerStatus&, DeviceStatus>);
static_assert(!std::is_assignable_v<ServerStatus&, DriverStatus>);

}  // namespace
}  // namespace torvik::test
