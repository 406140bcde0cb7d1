#pragma once
#include <cstdint>
#include <iosfwd>

namespace torvik {

// Status of a driver call, numbered like the FTDI vendor driver's results so
// that a failure reads the same on every backend; a status of that driver's
// with no name here keeps its number.
enum class DriverStatus : std::uint32_t {
    DriverOk = 0,
    DriverInvalidHandle = 1,
    DriverDeviceNotFound = 2,
    DriverDeviceNotOpened = 3,  // there, but it could not be opened (busy, no permission)
    DriverIoError = 4,
    DriverInsufficientResources = 5,
    DriverInvalidParameter = 6,
    DriverInvalidBaudRate = 7,
    DriverOtherError = 18,
};
using enum DriverStatus;

constexpr std::uint32_t StatusNumber(DriverStatus status) { return static_cast<std::uint32_t>(status); }

// What a driver call gives: its status and, beside it, the system's error
// number (errno, or GetLastError on Windows) taken where the failing call
// returned. `systemError` is 0 on success and where the system said nothing
// (the vendor library's own failures, a line that hung up, a time limit).
// A bare status converts, for the calls that have no system error to give.
struct DriverResult {
    constexpr DriverResult(DriverStatus resultStatus = DriverOk, int resultSystemError = 0)
        : status(resultStatus), systemError(resultSystemError) {}

    DriverStatus status;
    int systemError;

    // Whether the call ended in `expected`, whatever the system said.
    friend constexpr bool operator==(const DriverResult& result, DriverStatus expected) {
        return result.status == expected;
    }
};

// Names and numbers, for diagnostics and test messages.
std::ostream& operator<<(std::ostream& out, DriverStatus status);
std::ostream& operator<<(std::ostream& out, const DriverResult& result);

}  // namespace torvik
