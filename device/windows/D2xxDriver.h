#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/DeviceDriver.h"
#include "platform/Clock.h"
#include "platform/TimerResolution.h"
#include "platform/windows/SystemTimerResolution.h"

namespace torvik {

class CD2xxLibrary;

// The driver over FTDI's D2XX library, loaded at run time from `libraryName`.
// Without the library every open fails as "interface not found" and the
// trace says why, once per open window. While a handle is open the driver
// holds a fine timer resolution, so that its polling wait follows the wire
// rather than the system's 15.6 ms tick.
class CD2xxDriver final : public IDeviceDriver {
public:
    explicit CD2xxDriver(IClock& clock = SystemClock(), std::wstring libraryName = L"ftd2xx.dll",
                         ITimerResolution& resolution = SystemTimerResolution());
    ~CD2xxDriver() override;
    CD2xxDriver(const CD2xxDriver&) = delete;
    CD2xxDriver& operator=(const CD2xxDriver&) = delete;

    DriverResult CountDevices(std::uint32_t& count) override;
    DriverResult OpenByDescription(std::string_view description, DriverHandle& handle) override;
    // By index through FT_ListDevices; the port is the index.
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
    // The loaded library, loading it on first need; null while it is missing,
    // with `loadError` the system's error number of the failed load.
    const CD2xxLibrary* Library(int& loadError);

    IClock& clock_;
    const std::wstring libraryName_;
    std::mutex mutex_;  // guards the loading only
    std::unique_ptr<CD2xxLibrary> library_;
    CFineResolutionWhileOpen fineWhileOpen_;
    bool missingTraced_ = false;
    std::uint32_t missingTracedTick_ = 0;
};

}  // namespace torvik
