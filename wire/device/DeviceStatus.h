#pragma once
#include <cstdint>
#include <iosfwd>

namespace torvik {

// Result of every device-link operation. Callers outside the link tell only
// DeviceOk from the rest. The numbers are the ones the trace shows ("HW Open :
// 8"); a driver's status and the interface's own refusal byte are never one of
// these, they travel beside them.
enum class DeviceStatus : std::uint32_t {
    DeviceOk = 0,
    DeviceBadReply = 7,  // bad or missing reply, refused write, oversized data
    DeviceNotOpen = 8,   // interface not found, link not open
    DeviceTimeout = 9,   // nothing received in time (frame layer only)
    // A driver read failed (frame layer only); the port keeps the driver's
    // status and the system's error number.
    DeviceDriverFailed = 10,
};
using enum DeviceStatus;

// The number a trace line shows for `status`.
constexpr std::uint32_t StatusNumber(DeviceStatus status) { return static_cast<std::uint32_t>(status); }

// Its name and number, for diagnostics and test messages.
std::ostream& operator<<(std::ostream& out, DeviceStatus status);

}  // namespace torvik
