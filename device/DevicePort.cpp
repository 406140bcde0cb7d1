// Opening, closing, resets and control frames of the device link.
#include <array>
#include <string>

#include "device/DeviceLink.h"
#include "trace/Trace.h"
#include "wire/device/CommandPayloads.h"
#include "wire/device/DeviceFrame.h"

namespace torvik {
namespace {

constexpr std::string_view kDescription = "Torvik";
constexpr std::uint32_t kBaud = 115200;
constexpr std::uint32_t kOpenWindowMs = 20000;
constexpr std::uint32_t kRetryPauseMs = 10;
constexpr std::uint32_t kWakeSettleMs = 500;
constexpr int kWakeFrames = 5;
constexpr std::uint8_t kPulseEndMs = 127;

}  // namespace

std::uint8_t BuiltLatencyTimerMs() { return TORVIK_LATENCY_TIMER_MS; }

CDeviceLink::CDeviceLink(IDeviceDriver& driver, IClock& clock, std::uint8_t latencyTimerMs)
    : driver_(driver), clock_(clock), latencyTimerMs_(latencyTimerMs) {}

CDeviceLink::~CDeviceLink() = default;

void CDeviceLink::DisableTracing() { tracing_ = false; }

bool CDeviceLink::IsOpen() const { return open_; }

DeviceStatus CDeviceLink::TryOpen() {
    if (open_) return kDeviceOk;  // keep the handle we have rather than leak it
    std::uint32_t count = 0;
    if (driver_.CountDevices(count) != kDriverOk || count == 0) return kDeviceNotOpen;
    DriverHandle handle = kNoDriverHandle;
    const DriverStatus opened = location_.empty() ? driver_.OpenByDescription(kDescription, handle)
                                                  : driver_.OpenByDescriptionAt(kDescription, location_, handle);
    if (opened != kDriverOk || handle == kNoDriverHandle) return kDeviceNotOpen;
    handle_ = handle;
    if (location_.empty()) location_ = driver_.DeviceLocation(handle_);
    driver_.SetDataCharacteristics(handle_, kDriverBits8, kDriverStopBits1, kDriverParityNone);
    driver_.SetBaudRate(handle_, kBaud);
    open_ = true;
    return kDeviceOk;
}

DeviceStatus CDeviceLink::Open() {
    DeviceStatus result = TryOpen();
    const std::uint32_t start = clock_.TickCount();
    while (result != kDeviceOk) {
        if (TicksSince(start, clock_.TickCount()) >= kOpenWindowMs) break;
        result = TryOpen();
        clock_.Sleep(kRetryPauseMs);
    }
    if (tracing_) WriteTrace("HW Open : " + std::to_string(result));
    return result;
}

DeviceStatus CDeviceLink::Close() {
    if (!open_) return kDeviceNotOpen;
    CloseIfOpen();
    return kDeviceOk;
}

void CDeviceLink::CloseIfOpen() {
    if (!open_) return;
    driver_.Close(handle_);
    handle_ = kNoDriverHandle;
    open_ = false;
}

void CDeviceLink::LatencyPulse() {
    for (std::uint8_t value : {std::uint8_t{255}, std::uint8_t{0}, kPulseEndMs}) {
        if (open_) driver_.SetLatencyTimer(handle_, value);
    }
    // Left at 127 the chip holds nearly every reply of an exchange that long;
    // the chip keeps the value across the reopen that follows every pulse.
    if (open_ && latencyTimerMs_ != kPulseEndMs) driver_.SetLatencyTimer(handle_, latencyTimerMs_);
}

void CDeviceLink::PurgeReceived() {
    if (open_) driver_.Purge(handle_, kDriverPurgeRx);
}

DeviceStatus CDeviceLink::SendWake() {
    const std::array<std::uint8_t, 1> wake{kWakeByte};
    for (int i = 0; i < kWakeFrames; ++i) SendFrame(wake);
    clock_.Sleep(kWakeSettleMs);
    PurgeReceived();
    return kDeviceOk;
}

bool CDeviceLink::WriteControl(std::uint8_t code) {
    if (!open_) return false;  // left out: counts as refused
    const auto frame = ControlFrame(code);
    std::uint32_t written = 0;
    return driver_.Write(handle_, frame, written) == kDriverOk;
}

DeviceStatus CDeviceLink::ReceiveControlReply() {
    std::array<std::uint8_t, kFrameArea> reply;
    std::size_t count = 0;
    return ReceiveFrame(reply, count) == kDeviceOk ? kDeviceOk : kDeviceBadReply;
}

DeviceStatus CDeviceLink::ResetPrologue() {
    CloseIfOpen();
    Open();
    LatencyPulse();
    clock_.Sleep(1);
    CloseIfOpen();
    return Open();
}

DeviceStatus CDeviceLink::ResetLink() {
    WriteTrace("[SetLatencyTimer]start");
    LatencyPulse();
    WriteTrace("[SetLatencyTimer]end");
    WriteTrace("[sleep 100ms]start");
    clock_.Sleep(100);
    WriteTrace("[sleep 100ms]end");
    WriteTrace("[close hardware]start");
    CloseIfOpen();
    WriteTrace("[close hardware]end");
    WriteTrace("[open hardware]start");
    const DeviceStatus opened = Open();
    WriteTrace("[open hardware]end");
    if (opened != kDeviceOk) {
        WriteTrace("open failed.");
        return opened;
    }
    WriteTrace("[send F1]start");
    SendWake();
    WriteTrace("[send F1]end");
    return kDeviceOk;
}

DeviceStatus CDeviceLink::EnterBiosMode() {
    const DeviceStatus opened = ResetPrologue();
    if (opened != kDeviceOk) return opened;
    SendWake();
    if (!WriteControl(kControlBios)) return kDeviceBadReply;
    return ReceiveControlReply();
}

DeviceStatus CDeviceLink::ResetWithCode2B() {
    ResetPrologue();
    SendWake();
    if (!WriteControl(kControl2B)) return kDeviceBadReply;
    if (ReceiveControlReply() != kDeviceOk) return kDeviceBadReply;
    clock_.Sleep(1000);
    PurgeReceived();
    return kDeviceOk;
}

DeviceStatus CDeviceLink::ResetWithCode00() {
    ResetPrologue();
    SendWake();
    if (!WriteControl(kControl00)) return kDeviceBadReply;
    if (ReceiveControlReply() != kDeviceOk) return kDeviceBadReply;
    CloseIfOpen();
    return kDeviceOk;
}

DeviceStatus CDeviceLink::SendCode00() { return WriteControl(kControl00) ? kDeviceOk : kDeviceBadReply; }

DeviceStatus CDeviceLink::SendCode03() {
    if (!open_) return kDeviceNotOpen;
    WriteControl(kControl03);
    std::array<std::uint8_t, kFrameArea> area;
    std::size_t count = 0;
    ReadAvailable(area, count, 5500);
    clock_.Sleep(100);
    return kDeviceOk;
}

}  // namespace torvik
