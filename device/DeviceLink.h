#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "device/ControlSequences.h"
#include "device/DeviceCommands.h"
#include "device/DeviceDriver.h"
#include "device/DeviceFrames.h"
#include "device/DevicePort.h"
#include "platform/Clock.h"
#include "wire/device/DeviceStatus.h"

namespace torvik {

// One connection to the interface: the port, the frame layer on it, the
// command set and the reset sequences on both, each call passed to the layer
// whose header gives its contract. Created, used and destroyed by one worker
// thread. Destruction makes no driver call: callers Close() first.
//
// Results (DeviceStatus): DeviceOk; DeviceBadReply for a bad or missing
// reply, a refused write or oversized data; DeviceNotOpen when the interface
// is not found or the link not open; DeviceTimeout when nothing arrived in
// time and DeviceDriverFailed when the driver's read failed (ReadAvailable
// and ReceiveFrame only; the rest give DeviceBadReply for both). What the
// driver said travels apart (LastDriverFailure), as does the interface's own
// refusal of a QueryInfo. No operation throws. Every wait is on the injected
// clock.
//
// Tracing: only Open ("HW Open : <result>", unless DisableTracing), ResetLink
// (its eight step lines and "open failed.", always) and ReadLog ("Log file
// write failed : <error>" for the first chunk not saved). No driver call is
// made with the handle of a closed link.
class CDeviceLink {
public:
    // `latencyTimerMs` (2 to 255) is what the link sets after each pulse.
    CDeviceLink(IDeviceDriver& driver, IClock& clock, std::uint8_t latencyTimerMs = BuiltLatencyTimerMs());
    ~CDeviceLink();
    CDeviceLink(const CDeviceLink&) = delete;
    CDeviceLink& operator=(const CDeviceLink&) = delete;

    void DisableTracing();  // Open stops tracing; ResetLink still traces
    bool IsOpen() const;

    // Handed to the port (CDevicePort).
    DeviceStatus TryOpen();
    DeviceStatus Open();
    DeviceStatus Close();

    // Handed to the reset and control sequences (CControlSequences).
    DeviceStatus SendWake();
    DeviceStatus ResetLink();
    DeviceStatus EnterBiosMode();
    DeviceStatus ResetWithCode2B();
    DeviceStatus ResetWithCode00();
    DeviceStatus SendCode00();
    DeviceStatus SendCode03();

    // Handed to the frame layer (CDeviceFrames).
    void SendFrame(std::span<const std::uint8_t> payload);
    DeviceStatus ReadAvailable(std::span<std::uint8_t> area, std::size_t& count, std::uint32_t limitMs);
    DeviceStatus ReceiveFrame(std::span<std::uint8_t> area, std::size_t& count);

    // Handed to the command set (CDeviceCommands).
    DeviceStatus QueryInfo(std::uint8_t selector, std::span<char> text, std::uint8_t* refusal = nullptr);
    DeviceStatus WriteInfo(std::uint8_t selector, std::uint8_t tag, std::span<const std::uint8_t> data);
    DeviceStatus BeginProgram(std::uint32_t area);
    DeviceStatus PrepareProgram();
    DeviceStatus WriteBlock(std::span<const std::uint8_t> data);
    DeviceStatus EndProgram();
    DeviceStatus ShowProgress(std::uint8_t percent);
    DeviceStatus ReadLog(const std::string& stamp, const std::string& directory = {});
    int LogWriteError() const;

    // Kept by the port (CDevicePort).
    const DriverResult& LastDriverFailure() const;

private:
    // Each layer holds references to the ones declared before it.
    CDevicePort port_;
    CDeviceFrames frames_;
    CDeviceCommands commands_;
    CControlSequences sequences_;
};

}  // namespace torvik
