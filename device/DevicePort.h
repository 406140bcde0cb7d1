#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "device/DeviceDriver.h"
#include "platform/Clock.h"
#include "wire/device/DeviceStatus.h"

namespace torvik {

// The latency timer (ms) the link leaves set in the interface's USB chip
// after the pulse: the build setting TORVIK_LATENCY_TIMER_MS, 2 to 255. The
// chip holds a reply shorter than one USB packet that long before the host
// sees it; 127 is where the pulse ends and makes no further call.
std::uint8_t BuiltLatencyTimerMs();

// The driver handle of the interface and what is done with it directly:
// opening, closing, the latency-timer pulse, purging, raw writes and reads.
// Owns the handle; no driver call is ever made with it while closed (such a
// call is left out and reported as below). Destruction makes no driver call.
//
// Traces only Open's "HW Open : <result>" (unless DisableTracing).
class CDevicePort {
public:
    // `latencyTimerMs` (2 to 255) is what the pulse leaves set.
    CDevicePort(IDeviceDriver& driver, IClock& clock, std::uint8_t latencyTimerMs);
    CDevicePort(const CDevicePort&) = delete;
    CDevicePort& operator=(const CDevicePort&) = delete;

    void DisableTracing();
    bool IsOpen() const;

    // Count, open "Torvik", 8N1 at 115200. Once a device was opened, later
    // opens take only that one (its driver location). DeviceOk (also when
    // already open: the handle is kept) or DeviceNotOpen. No wait, no trace.
    DeviceStatus TryOpen();
    // TryOpen again and again, 10 ms apart, for up to 20 s. DeviceOk or
    // DeviceNotOpen.
    DeviceStatus Open();
    // DeviceOk after closing the handle; DeviceNotOpen when not open (no
    // driver call).
    DeviceStatus Close();
    // Close whose result nobody needs.
    void CloseIfOpen();

    // Latency timer 255, 0, 127, then the working value (none when it is
    // 127); results ignored, each call left out while closed.
    void LatencyPulse();
    // Drops what was received and not read; left out while closed.
    void PurgeReceived();

    // The bytes in one driver write. False when refused or closed.
    bool Write(std::span<const std::uint8_t> bytes);
    // The driver's wait for received bytes, and its read of up to
    // area.size() queued bytes. DriverDeviceNotOpened while closed.
    DriverResult WaitForReceived(std::uint32_t limitMs, std::uint32_t& queued);
    DriverResult Read(std::span<std::uint8_t> area, std::uint32_t& got);

    // The latest failure of a driver call whose result the link looks at
    // (count, open, write, wait, read), with the system's error number; the
    // status is DriverOk while none failed. Calls whose results the link
    // ignores (line settings, latency timer, purge, close) leave it alone.
    const DriverResult& LastDriverFailure() const;

private:
    // `result` as it came, remembered when it is a failure.
    DriverResult Noted(const DriverResult& result);

    IDeviceDriver& driver_;
    IClock& clock_;
    const std::uint8_t latencyTimerMs_;
    DriverHandle handle_ = kNoDriverHandle;  // valid only while open_
    bool open_ = false;
    bool tracing_ = true;
    DriverResult lastFailure_;
    // The device the first open took; later opens take it only, so a task
    // never moves to another interface halfway through.
    std::string location_;
};

}  // namespace torvik
