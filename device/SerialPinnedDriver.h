#pragma once
#include <string>

#include "device/ForwardingDriver.h"

namespace torvik {

// A driver that reaches one device only, the one whose chip serial number is
// `serial`: the link's opens by description become opens by that serial, so
// a link on this driver never takes another interface (the serial was chosen
// from the devices listed under the link's description). Everything else
// passes through.
class CSerialPinnedDriver final : public CForwardingDriver {
public:
    CSerialPinnedDriver(IDeviceDriver& inner, std::string serial)
        : CForwardingDriver(inner), serial_(std::move(serial)) {}

    DriverResult OpenByDescription(std::string_view /*description*/, DriverHandle& handle) override {
        return Inner().OpenBySerial(serial_, handle);
    }
    DriverResult OpenByDescriptionAt(std::string_view /*description*/, std::string_view /*location*/,
                                     DriverHandle& handle) override {
        return Inner().OpenBySerial(serial_, handle);
    }

    const std::string& Serial() const { return serial_; }

private:
    const std::string serial_;
};

}  // namespace torvik
