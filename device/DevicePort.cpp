// The interface's driver handle: opening, closing and what is done with it raw.
#include "device/DevicePort.h"

#include <string>

#include "trace/Trace.h"
#include "wire/device/LineSettings.h"

namespace torvik {
namespace {

// With the 10 ms pause after each try, this allows roughly 2000 TryOpen calls before Open gives
// up.
constexpr std::uint32_t kOpenWindowMs = 20000;
constexpr std::uint32_t kRetryPauseMs = 10;
// The pulse: the timer up to its maximum, down to its minimum, then here.
constexpr std::uint8_t kPulseHighMs = 255;
constexpr std::uint8_t kPulseLowMs = 0;
constexpr std::uint8_t kPulseEndMs = 127;

}  // namespace

std::uint8_t BuiltLatencyTimerMs() { return TORVIK_LATENCY_TIMER_MS; }

CDevicePort::CDevicePort(IDeviceDriver& driver, IClock& clock, std::uint8_t latencyTimerMs)
    : driver_(driver), clock_(clock), latencyTimerMs_(latencyTimerMs) {}

void CDevicePort::DisableTracing() { tracing_ = false; }

bool CDevicePort::IsOpen() const { return open_; }

DeviceStatus CDevicePort::TryOpen() {
    if (open_) return DeviceOk;  // keep the handle we have rather than leak it
    std::uint32_t count = 0;
    // A failed count is remembered in lastFailure_; a successful count of zero is not.
    if (Noted(driver_.CountDevices(count)) != DriverOk || count == 0) return DeviceNotOpen;
    DriverHandle handle = kNoDriverHandle;
    // Until a location is known any matching device may be taken; once it is known, only that
    // device.
    const DriverResult opened = location_.empty()
                                    ? driver_.OpenByDescription(kInterfaceDescription, handle)
                                    : driver_.OpenByDescriptionAt(kInterfaceDescription, location_, handle);
    // A zero handle is refused even when the driver reports success.
    if (Noted(opened) != DriverOk || handle == kNoDriverHandle) return DeviceNotOpen;
    handle_ = handle;
    // Set only on the first open; a backend serving one device gives empty, so later opens keep
    // using OpenByDescription.
    if (location_.empty()) location_ = driver_.DeviceLocation(handle_);
    // Line-setting results are neither checked nor remembered; the port counts as open even if
    // they fail.
    driver_.SetDataCharacteristics(handle_, kDriverBits8, kDriverStopBits1, kDriverParityNone);
    driver_.SetBaudRate(handle_, kLineBaud);
    open_ = true;
    return DeviceOk;
}

DeviceStatus CDevicePort::Open() {
    DeviceStatus result = TryOpen();
    const std::uint32_t start = clock_.TickCount();
    // The window is checked before each retry, so the last attempt can start just under 20 s after
    // the first.
    while (result != DeviceOk) {
        if (TicksSince(start, clock_.TickCount()) >= kOpenWindowMs) break;
        result = TryOpen();
        clock_.Sleep(kRetryPauseMs);
    }
    if (tracing_) WriteTrace("HW Open : " + std::to_string(StatusNumber(result)));
    return result;
}

DeviceStatus CDevicePort::Close() {
    if (!open_) return DeviceNotOpen;
    CloseIfOpen();
    return DeviceOk;
}

// The handle is dropped and the port marked closed whatever the driver's Close returns.
void CDevicePort::CloseIfOpen() {
    if (!open_) return;
    driver_.Close(handle_);
    handle_ = kNoDriverHandle;
    open_ = false;
}

void CDevicePort::LatencyPulse() {
    for (std::uint8_t value : {kPulseHighMs, kPulseLowMs, kPulseEndMs}) {
        if (open_) driver_.SetLatencyTimer(handle_, value);
    }
    // Left at 127 the chip holds nearly every reply of an exchange that long;
    // the chip keeps the value across the reopen that follows every pulse.
    if (open_ && latencyTimerMs_ != kPulseEndMs) driver_.SetLatencyTimer(handle_, latencyTimerMs_);
}

void CDevicePort::PurgeReceived() {
    if (open_) driver_.Purge(handle_, kDriverPurgeRx);
}

bool CDevicePort::Write(std::span<const std::uint8_t> bytes) {
    if (!open_) return false;
    std::uint32_t written = 0;
    // Only the driver's status decides the result; the byte count in `written` is not compared.
    return Noted(driver_.Write(handle_, bytes, written)) == DriverOk;
}

DriverResult CDevicePort::WaitForReceived(std::uint32_t limitMs, std::uint32_t& queued) {
    // Returned without passing through Noted, so a closed port leaves lastFailure_ as it was.
    if (!open_) return DriverDeviceNotOpened;
    return Noted(driver_.WaitForReceived(handle_, limitMs, queued));
}

DriverResult CDevicePort::Read(std::span<std::uint8_t> area, std::uint32_t& got) {
    if (!open_) return DriverDeviceNotOpened;
    return Noted(driver_.Read(handle_, area, got));
}

const DriverResult& CDevicePort::LastDriverFailure() const { return lastFailure_; }

// A success never clears an earlier failure; lastFailure_ only changes when a new failure arrives.
DriverResult CDevicePort::Noted(const DriverResult& result) {
    if (result != DriverOk) lastFailure_ = result;
    return result;
}

}  // namespace torvik
