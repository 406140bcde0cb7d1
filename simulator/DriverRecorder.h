#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "device/ForwardingDriver.h"
#include "wire/device/FrameSplitter.h"

namespace torvik {

// One thing the interface received from the host, in arrival order.
using SimulatedReceived = HostFrame;

// Wraps a driver and records what the host did through it: the bytes it got
// written and the frames they make, latency-timer values, opens, purges and
// calls with a handle that is not open. Only calls the driver took count
// (a refused write records nothing).
class CDriverRecorder final : public CForwardingDriver {
public:
    explicit CDriverRecorder(IDeviceDriver& inner);
    CDriverRecorder(const CDriverRecorder&) = delete;
    CDriverRecorder& operator=(const CDriverRecorder&) = delete;

    DriverResult OpenByDescription(std::string_view description, DriverHandle& handle) override;
    DriverResult OpenBySerial(std::string_view serial, DriverHandle& handle) override;
    std::string DeviceLocation(DriverHandle handle) override;
    DriverResult OpenByDescriptionAt(std::string_view description, std::string_view location,
                                     DriverHandle& handle) override;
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

    std::vector<SimulatedReceived> History() const;       // frames and control frames, arrival order
    std::vector<std::uint8_t> CommandCodes() const;       // History() codes, wake frames (F1) left out
    std::vector<std::uint8_t> WrittenBytes() const;       // every byte the host wrote, in order
    void Clear();                                         // forgets all of it
    std::vector<std::uint8_t> LatencyTimerCalls() const;  // values passed to SetLatencyTimer
    std::size_t OpenCount() const;                        // successful opens
    std::size_t OpenAttempts() const;                     // calls of the open operations
    std::size_t PurgeCount() const;                       // Purge calls with the RX bit
    std::size_t StaleHandleCalls() const;                 // driver calls with a handle that is not open

private:
    void NoteHandle(DriverHandle handle);
    void NoteOpen(DriverResult status, DriverHandle handle);

    mutable std::mutex mutex_;
    DriverHandle open_ = kNoDriverHandle;
    CFrameSplitter frames_;
    std::vector<SimulatedReceived> history_;
    std::vector<std::uint8_t> written_;
    std::vector<std::uint8_t> latencyCalls_;
    std::size_t openCount_ = 0;
    std::size_t openAttempts_ = 0;
    std::size_t purgeCount_ = 0;
    std::size_t staleHandleCalls_ = 0;
};

}  // namespace torvik
