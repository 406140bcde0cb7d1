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

    DriverResult CountDevices(std::uint32_t& count) override { return inner_.CountDevices(count); }
    DriverResult OpenByDescription(std::string_view description, DriverHandle& handle) override {
        return inner_.OpenByDescription(description, handle);
    }
    DriverResult ListDevices(std::string_view description, std::vector<DriverDeviceEntry>& devices) override {
        return inner_.ListDevices(description, devices);
    }
    DriverResult OpenBySerial(std::string_view serial, DriverHandle& handle) override {
        return inner_.OpenBySerial(serial, handle);
    }
    std::string DeviceLocation(DriverHandle handle) override { return inner_.DeviceLocation(handle); }
    DriverResult OpenByDescriptionAt(std::string_view description, std::string_view location,
                                     DriverHandle& handle) override {
        return inner_.OpenByDescriptionAt(description, location, handle);
    }
    DriverResult SetDataCharacteristics(DriverHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                        std::uint8_t parity) override {
        return inner_.SetDataCharacteristics(handle, wordLength, stopBits, parity);
    }
    DriverResult SetBaudRate(DriverHandle handle, std::uint32_t baud) override {
        return inner_.SetBaudRate(handle, baud);
    }
    DriverResult SetLatencyTimer(DriverHandle handle, std::uint8_t milliseconds) override {
        return inner_.SetLatencyTimer(handle, milliseconds);
    }
    DriverResult Purge(DriverHandle handle, std::uint32_t mask) override { return inner_.Purge(handle, mask); }
    DriverResult GetQueueStatus(DriverHandle handle, std::uint32_t& received) override {
        return inner_.GetQueueStatus(handle, received);
    }
    DriverResult Read(DriverHandle handle, std::span<std::uint8_t> area, std::uint32_t& read) override {
        return inner_.Read(handle, area, read);
    }
    DriverResult Write(DriverHandle handle, std::span<const std::uint8_t> bytes, std::uint32_t& written) override {
        return inner_.Write(handle, bytes, written);
    }
    DriverResult Close(DriverHandle handle) override { return inner_.Close(handle); }
    DriverResult WaitForReceived(DriverHandle handle, std::uint32_t limitMs, std::uint32_t& received) override {
        return inner_.WaitForReceived(handle, limitMs, received);
    }

protected:
    IDeviceDriver& Inner() const { return inner_; }

private:
    IDeviceDriver& inner_;
};

}  // namespace torvik
