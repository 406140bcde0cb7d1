#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/DeviceDriver.h"
#include "platform/Clock.h"
#include "simulator/SimulatedDevice.h"
#include "wire/device/LineSettings.h"

namespace torvik {

// The USB-serial chip and its driver in front of a CSimulatedDevice: one
// attached device with a USB description, handles, line settings and the
// receive queue. What the host writes reaches the device; what the device
// answers is queued for the host.
//
// Time: instant, the answer is queued the moment the host's frame is written;
// WaitForReceived with nothing queued sleeps the injected clock up to the limit
// (a CVirtualClock just advances). Paced, bytes take 10 bits each at 115200
// baud in both directions on the real clock. Paced with the latency timer, the
// chip also holds received bytes until 62 are buffered or the timer set by
// SetLatencyTimer (2 to 255 ms, 16 after plugging in; the chip keeps it across
// handles) has run from the first byte it holds.
class CSimulatedLine final : public IDeviceDriver {
public:
    enum class Pacing { kInstant, kWire115200, kWire115200WithLatencyTimer };

    CSimulatedLine(CSimulatedDevice& device, IClock& clock, Pacing pacing);
    ~CSimulatedLine() override;
    CSimulatedLine(const CSimulatedLine&) = delete;
    CSimulatedLine& operator=(const CSimulatedLine&) = delete;

    DriverResult CountDevices(std::uint32_t& count) override;
    DriverResult OpenByDescription(std::string_view description, DriverHandle& handle) override;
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

    void SetDescription(std::string description);  // default "Torvik"
    // The chip's serial number and where the driver lists it.
    void SetChipSerial(std::string serial, std::string port);  // default "TVK00001" at "sim0"
    bool IsOpen() const;
    std::uint32_t BaudRate() const;     // last SetBaudRate (0: never)
    std::uint8_t LatencyTimer() const;  // the chip's timer now

private:
    using SteadyTime = std::chrono::steady_clock::time_point;

    // Bytes on their way to the host; readable once due.
    struct Pending {
        std::uint32_t dueTick = 0;  // instant: clock tick
        SteadyTime dueTime{};       // paced: real time
        std::vector<std::uint8_t> bytes;
    };

    bool Paced() const { return pacing_ != Pacing::kInstant; }
    DriverStatus CheckHandleLocked(DriverHandle handle) const;
    DriverResult OpenLocked(DriverHandle& handle);
    void SettleLocked();
    std::optional<std::uint32_t> MsUntilNextDueLocked();
    void QueueAnswerLocked(std::vector<std::uint8_t> bytes, SteadyTime arrival);
    void DropQueuesLocked();

    CSimulatedDevice& device_;
    IClock& clock_;
    const Pacing pacing_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;

    std::string description_{kInterfaceDescription};
    std::string chipSerial_ = "TVK00001";
    std::string port_ = "sim0";
    DriverHandle openHandle_ = kNoDriverHandle;
    DriverHandle nextHandle_ = 1;
    std::uint32_t baud_ = 0;
    std::uint8_t latencyMs_ = 16;
    std::deque<std::uint8_t> rxQueue_;
    std::deque<Pending> pending_;
    SteadyTime txFree_{};
    SteadyTime rxFree_{};
};

}  // namespace torvik
