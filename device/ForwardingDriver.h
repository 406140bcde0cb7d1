#pragma once
#include "device/DeviceDriver.h"

namespace torvik {

// Passes every call on to another driver; a subclass overrides the calls it
// wants to change, watch or disturb.
class ForwardingDriver : public IDeviceDriver {
public:
    explicit ForwardingDriver(IDeviceDriver& inner) : inner_(inner) {}

    DriverStatus CountDevices(std::uint32_t& n) override { return inner_.CountDevices(n); }
    DriverStatus OpenByDescription(std::string_view d, DriverHandle& h) override {
        return inner_.OpenByDescription(d, h);
    }
    std::string DeviceLocation(DriverHandle h) override { return inner_.DeviceLocation(h); }
    DriverStatus OpenByDescriptionAt(std::string_view d, std::string_view l, DriverHandle& h) override {
        return inner_.OpenByDescriptionAt(d, l, h);
    }
    DriverStatus ListDevices(std::string_view d, std::vector<DriverDeviceEntry>& e) override {
        return inner_.ListDevices(d, e);
    }
    DriverStatus OpenBySerial(std::string_view s, DriverHandle& h) override { return inner_.OpenBySerial(s, h); }
    DriverStatus SetDataCharacteristics(DriverHandle h, std::uint8_t w, std::uint8_t s, std::uint8_t p) override {
        return inner_.SetDataCharacteristics(h, w, s, p);
    }
    DriverStatus SetBaudRate(DriverHandle h, std::uint32_t b) override { return inner_.SetBaudRate(h, b); }
    DriverStatus SetLatencyTimer(DriverHandle h, std::uint8_t m) override { return inner_.SetLatencyTimer(h, m); }
    DriverStatus Purge(DriverHandle h, std::uint32_t m) override { return inner_.Purge(h, m); }
    DriverStatus GetQueueStatus(DriverHandle h, std::uint32_t& r) override { return inner_.GetQueueStatus(h, r); }
    DriverStatus Read(DriverHandle h, std::span<std::uint8_t> a, std::uint32_t& r) override {
        return inner_.Read(h, a, r);
    }
    DriverStatus Write(DriverHandle h, std::span<const std::uint8_t> b, std::uint32_t& w) override {
        return inner_.Write(h, b, w);
    }
    DriverStatus Close(DriverHandle h) override { return inner_.Close(h); }
    DriverStatus WaitForReceived(DriverHandle h, std::uint32_t l, std::uint32_t& r) override {
        return inner_.WaitForReceived(h, l, r);
    }

protected:
    IDeviceDriver& Inner() { return inner_; }

private:
    IDeviceDriver& inner_;
};

}  // namespace torvik
