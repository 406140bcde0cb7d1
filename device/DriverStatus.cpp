/*
 * Formats driver statuses for diagnostics. A status prints as its name with its number in
 * parentheses, and a result adds the system error when it is nonzero. For example,
 * DriverResult(DriverIoError, 5) prints "DriverIoError (4), system error 5".
 */
#include "device/DriverStatus.h"

#include <ostream>

namespace torvik {
namespace {

const char* Name(DriverStatus status) {
    switch (status) {
        case DriverOk:
            return "DriverOk";
        case DriverInvalidHandle:
            return "DriverInvalidHandle";
        case DriverDeviceNotFound:
            return "DriverDeviceNotFound";
        case DriverDeviceNotOpened:
            return "DriverDeviceNotOpened";
        case DriverIoError:
            return "DriverIoError";
        case DriverInsufficientResources:
            return "DriverInsufficientResources";
        case DriverInvalidParameter:
            return "DriverInvalidParameter";
        case DriverInvalidBaudRate:
            return "DriverInvalidBaudRate";
        case DriverOtherError:
            return "DriverOtherError";
    }
    // A vendor number with no enumerator, such as 9, falls through the switch and prints as
    // "DriverStatus (9)".
    return "DriverStatus";  // a vendor status no value names
}

}  // namespace

std::ostream& operator<<(std::ostream& out, DriverStatus status) {
    return out << Name(status) << " (" << StatusNumber(status) << ")";
}

std::ostream& operator<<(std::ostream& out, const DriverResult& result) {
    out << result.status;
    if (result.systemError != 0) out << ", system error " << result.systemError;
    return out;
}

}  // namespace torvik
