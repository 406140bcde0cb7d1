#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/DeviceDriver.h"

namespace torvik {

// Passes every call on to a wrapped driver unchanged. A wrapper derives from
// it and overrides only the calls it watches or changes; a call added to
// IDeviceDriver then reaches the wrapped driver without touching them.
class CForwardingDriver : public IDeviceDriver {
public:
    // `inner` must outlive this driver; it is not used during construction,
    // so a wrapper may pass a member constructed after its base.
    explicit CForwardingDriver(IDeviceDriver& inner) : inner_(inner) {}
    // Another wrapper is wrapped, not copied: without this the copy
    // constructor would be the better match and copy its inner reference.
    explicit CForwardingDriver(CForwardingDriver& inner) : inner_(inner) {}
    CForwardingDriver(const CForwardingDriver&) = delete;
    CForwardingDriver& operator=(const CForwardingDriver&) = delete;

    DriverStatus CountDevices(std::uint32_t& count) override { return inner_.CountDevices(count); }
    DriverStatus OpenByDescription(std::string_view description, DriverHandle& handle) override {
        return inner_.OpenByDescription(description, handle);
    }
    DriverStatus ListDevices(std::string_view description, std::vector<DriverDeviceEntry>& devices) override {
        return inner_.ListDevices(description, devices);
    }
    DriverStatus OpenBySerial(std::string_view serial, DriverHandle& handle) override {
        return inner_.OpenBySerial(serial, handle);
    }
    std::string DeviceLocation(DriverHandle handle) override { return inner_.DeviceLocation(handle); }
    DriverStatus OpenByDescriptionAt(std::string_view description, std::string_view location,
                                     DriverHandle& handle) override {
        return inner_.OpenByDescriptionAt(description, location, handle);
    }
    DriverStatus SetDataCharacteristics(DriverHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                        std::uint8_t parity) override {
        return inner_.SetDataCharacteristics(handle, wordLength, stopBits, parity);
    }
    DriverStatus SetBaudRate(DriverHandle handle, std::uint32_t baud) override {
        return inner_.SetBaudRate(handle, baud);
    }
    DriverStatus SetLatencyTimer(DriverHandle handle, std::uint8_t milliseconds) override {
        return inner_.SetLatencyTimer(handle, milliseconds);
    }
    DriverStatus Purge(DriverHandle handle, std::uint32_t mask) override { return inner_.Purge(handle, mask); }
    DriverStatus GetQueueStatus(DriverHandle handle, std::uint32_t& received) override {
        return inner_.GetQueueStatus(handle, received);
    }
    DriverStatus Read(DriverHandle handle, std::span<std::uint8_t> area, std::uint32_t& read) override {
        return inner_.Read(handle, area, read);
    }
    DriverStatus Write(DriverHandle handle, std::span<const std::uint8_t> bytes, std::uint32_t& written) override {
        return inner_.Write(handle, bytes, written);
    }
    DriverStatus Close(DriverHandle handle) override { return inner_.Close(handle); }
    DriverStatus WaitForReceived(DriverHandle handle, std::uint32_t limitMs, std::uint32_t& received) override {
        return inner_.WaitForReceived(handle, limitMs, received);
    }

protected:
    IDeviceDriver& Inner() const { return inner_; }

private:
    IDeviceDriver& inner_;
};

}  // namespace torvik
