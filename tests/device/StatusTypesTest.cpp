// The device side's statuses are types of their own: the compiler refuses
// one layer's status where another's is expected, and a bare number as
// either, so no driver status or reply byte can pass as the link's result.
#include <cstdint>
#include <type_traits>

#include "device/DriverStatus.h"
#include "wire/device/DeviceStatus.h"

namespace torvik::test {
namespace {

template <typename A, typename B>
concept Comparable = requires(A a, B b) {
    a == b;
};

static_assert(!std::is_convertible_v<DriverStatus, DeviceStatus>);
static_assert(!std::is_convertible_v<DriverResult, DeviceStatus>);
static_assert(!std::is_convertible_v<DeviceStatus, DriverStatus>);
static_assert(!std::is_convertible_v<DeviceStatus, DriverResult>);
static_assert(!Comparable<DeviceStatus, DriverStatus>);
static_assert(!Comparable<DeviceStatus, DriverResult>);

// The interface's refusal byte and other numbers are no status either way.
static_assert(!std::is_convertible_v<std::uint8_t, DeviceStatus>);
static_assert(!std::is_convertible_v<std::uint32_t, DeviceStatus>);
static_assert(!std::is_convertible_v<std::uint32_t, DriverStatus>);
static_assert(!std::is_convertible_v<DeviceStatus, std::uint32_t>);
static_assert(!std::is_convertible_v<DriverStatus, std::uint32_t>);

// A driver's result drops its system error number only when asked to.
static_assert(!std::is_convertible_v<DriverResult, DriverStatus>);

}  // namespace
}  // namespace torvik::test
