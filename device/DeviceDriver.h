#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/DriverStatus.h"

namespace torvik {

// An open device as the driver knows it. 0 is never a valid handle.
using DriverHandle = std::uint64_t;
inline constexpr DriverHandle kNoDriverHandle = 0;

// Line settings, in the vendor driver's numbering.
inline constexpr std::uint8_t kDriverBits8 = 8;
inline constexpr std::uint8_t kDriverStopBits1 = 0;
inline constexpr std::uint8_t kDriverParityNone = 0;

// Purge mask bits.
inline constexpr std::uint32_t kDriverPurgeRx = 1;
inline constexpr std::uint32_t kDriverPurgeTx = 2;

// One attached device as the driver lists it.
struct DriverDeviceEntry {
    std::string port;    // where it sits: the tty ("/dev/ttyUSB0") or the driver's index ("0")
    std::string serial;  // the USB-serial chip's own serial number
    std::string description;

    friend bool operator==(const DriverDeviceEntry&, const DriverDeviceEntry&) = default;
};

// The USB-serial driver the device link talks through. One backend per
// platform, plus the simulated interface for tests and the demo. Every call
// gives its status with the system's error number beside it (DriverResult).
//
// Calls on one handle come from one thread; the backends may still be
// inspected or re-plugged from another (the simulator locks for that).
class IDeviceDriver {
public:
    virtual ~IDeviceDriver() = default;

    // Number of attached FTDI devices, whatever their description.
    virtual DriverResult CountDevices(std::uint32_t& count) = 0;

    // Opens the first device whose USB description equals `description`.
    virtual DriverResult OpenByDescription(std::string_view description, DriverHandle& handle) = 0;

    // Where the device of an open handle sits, so that a later open can insist
    // on that device; empty when the backend serves one device only.
    virtual std::string DeviceLocation(DriverHandle /*handle*/) { return {}; }

    // Opens the device whose USB description equals `description` and whose
    // DeviceLocation is `location`, never another one.
    virtual DriverResult OpenByDescriptionAt(std::string_view description, std::string_view /*location*/,
                                             DriverHandle& handle) {
        return OpenByDescription(description, handle);
    }

    // The attached devices whose USB description equals `description`, in the
    // driver's own stable order. A backend that cannot tell devices apart
    // lists none.
    virtual DriverResult ListDevices(std::string_view /*description*/, std::vector<DriverDeviceEntry>& devices) {
        devices.clear();
        return DriverOk;
    }

    // Opens the device whose chip serial number is `serial`, never another.
    virtual DriverResult OpenBySerial(std::string_view /*serial*/, DriverHandle& handle) {
        handle = kNoDriverHandle;
        return DriverDeviceNotFound;
    }

    virtual DriverResult SetDataCharacteristics(DriverHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                                std::uint8_t parity) = 0;
    virtual DriverResult SetBaudRate(DriverHandle handle, std::uint32_t baud) = 0;
    virtual DriverResult SetLatencyTimer(DriverHandle handle, std::uint8_t milliseconds) = 0;
    virtual DriverResult Purge(DriverHandle handle, std::uint32_t mask) = 0;

    // Bytes received and ready to be read now.
    virtual DriverResult GetQueueStatus(DriverHandle handle, std::uint32_t& received) = 0;

    // Reads up to area.size() queued bytes without waiting; `read` is how many.
    virtual DriverResult Read(DriverHandle handle, std::span<std::uint8_t> area, std::uint32_t& read) = 0;

    // Hands all bytes to the line; `written` is how many were taken.
    virtual DriverResult Write(DriverHandle handle, std::span<const std::uint8_t> bytes, std::uint32_t& written) = 0;

    virtual DriverResult Close(DriverHandle handle) = 0;

    // Blocks until at least one received byte is queued or `limitMs` has
    // passed on the backend's clock; `received` is the queue count then (0 when
    // the limit passed), so that no caller polls GetQueueStatus in a loop.
    virtual DriverResult WaitForReceived(DriverHandle handle, std::uint32_t limitMs, std::uint32_t& received) = 0;
};

}  // namespace torvik
