/*
 * Gives each DeviceStatus a printable name, so a stream shows both name and number, for example
 * "DeviceTimeout (9)".
 */
#include "wire/device/DeviceStatus.h"

#include <ostream>

namespace torvik {
namespace {

const char* Name(DeviceStatus status) {
    switch (status) {
        case DeviceOk:
            return "DeviceOk";
        case DeviceBadReply:
            return "DeviceBadReply";
        case DeviceNotOpen:
            return "DeviceNotOpen";
        case DeviceTimeout:
            return "DeviceTimeout";
        case DeviceDriverFailed:
            return "DeviceDriverFailed";
    }
    // A value cast from any other number prints as "DeviceStatus (n)".
    return "DeviceStatus";  // a number no value names
}

}  // namespace

std::ostream& operator<<(std::ostream& out, DeviceStatus status) {
    return out << Name(status) << " (" << StatusNumber(status) << ")";
}

}  // namespace torvik
