#pragma once
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/DeviceDriver.h"
#include "platform/Clock.h"
#include "platform/posix/FileDescriptor.h"

namespace torvik {

// The driver over the kernel's ftdi_sio ttys. Devices are found through sysfs
// by their USB product string; the roots can be moved for tests.
class CLinuxSerialDriver final : public IDeviceDriver {
public:
    explicit CLinuxSerialDriver(std::string sysfsRoot = "/sys", std::string devRoot = "/dev",
                                IClock& clock = SystemClock());
    ~CLinuxSerialDriver() override;
    CLinuxSerialDriver(const CLinuxSerialDriver&) = delete;
    CLinuxSerialDriver& operator=(const CLinuxSerialDriver&) = delete;

    DriverResult CountDevices(std::uint32_t& count) override;
    DriverResult OpenByDescription(std::string_view description, DriverHandle& handle) override;
    std::string DeviceLocation(DriverHandle handle) override;
    DriverResult OpenByDescriptionAt(std::string_view description, std::string_view location,
                                     DriverHandle& handle) override;
    // The FTDI ttys whose USB product is `description`, by tty name.
    DriverResult ListDevices(std::string_view description, std::vector<DriverDeviceEntry>& devices) override;
    DriverResult OpenBySerial(std::string_view serial, DriverHandle& handle) override;
    DriverResult SetDataCharacteristics(DriverHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                        std::uint8_t parity) override;
    DriverResult SetBaudRate(DriverHandle handle, std::uint32_t baud) override;
    DriverResult SetLatencyTimer(DriverHandle handle, std::uint8_t milliseconds) override;
    DriverResult Purge(DriverHandle handle, std::uint32_t mask) override;
    DriverResult GetQueueStatus(DriverHandle handle, std::uint32_t& received) override;
    DriverResult Read(DriverHandle handle, std::span<std::uint8_t> area, std::uint32_t& read) override;
    DriverResult Write(DriverHandle handle, std::span<const std::uint8_t> bytes, std::uint32_t& written) override;
    DriverResult Close(DriverHandle handle) override;
    DriverResult WaitForReceived(DriverHandle handle, std::uint32_t limitMs, std::uint32_t& received) override;

private:
    struct Port {
        FileDescriptor fd;
        std::string latencyTimerPath;
        std::string location;
    };

    // Opens the first FTDI tty for which `wanted` holds.
    template <typename Wanted>
    DriverResult OpenFirst(Wanted wanted, DriverHandle& handle);
    // The open port of a handle, or nullptr.
    Port* Find(DriverHandle handle);
    void TraceOpenFailure(const std::string& path, const std::string& why);

    const std::string sysfsRoot_;
    const std::string devRoot_;
    std::mutex mutex_;  // guards the handle table only
    std::map<DriverHandle, Port> ports_;
    DriverHandle nextHandle_ = 1;
    IClock& clock_;
    // A failure is traced once per open window (its 10 ms retries), again when
    // it changes, after an open succeeded, or when the user tries again later.
    std::string lastOpenFailure_;
    std::uint32_t lastOpenFailureTick_ = 0;
};

}  // namespace torvik
