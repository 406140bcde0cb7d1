// Resets and control frames of the device link.
#include "device/ControlSequences.h"

#include <array>

#include "trace/Trace.h"
#include "wire/device/CommandPayloads.h"
#include "wire/device/DeviceFrame.h"

namespace torvik {
namespace {

// The pause after a wake burst. It comes before the receive purge, so the purge also discards
// whatever the interface sends during it.
constexpr std::uint32_t kWakeSettleMs = 500;
constexpr std::uint32_t kPulseSettleMs = 1;  // between the prologue's pulse and its reopen
constexpr std::uint32_t kResetPauseMs = 100;
constexpr std::uint32_t kAfterCode2BMs = 1000;
// The longest single wait for bytes after control 03. Those bytes are never examined.
constexpr std::uint32_t kCode03ReadMs = 5500;
constexpr std::uint32_t kAfterCode03Ms = 100;

}  // namespace

CControlSequences::CControlSequences(CDevicePort& port, CDeviceFrames& frames, IClock& clock)
    : port_(port), frames_(frames), clock_(clock) {}

// Builds one wake frame and sends it kWakeBurstFrames times. The results of SendFrame are not
// looked at, which is why the status is fixed.
DeviceStatus CControlSequences::SendWake() {
    const std::array<std::uint8_t, 1> wake{kWakeByte};
    for (unsigned i = 0; i < kWakeBurstFrames; ++i) frames_.SendFrame(wake);
    clock_.Sleep(kWakeSettleMs);
    // The purge runs after the sleep, so the next reply read starts with nothing left over from
    // the burst.
    port_.PurgeReceived();
    return DeviceOk;
}

// The control frame goes straight to the port, not through the frame layer. The bool is whatever
// the port's Write reports.
bool CControlSequences::WriteControl(std::uint8_t code) { return port_.Write(ControlFrame(code)); }

DeviceStatus CControlSequences::ReceiveControlReply() {
    std::array<std::uint8_t, kFrameArea> reply;
    std::size_t count = 0;
    // Every failure of ReceiveFrame becomes DeviceBadReply. The reply bytes and the count are
    // thrown away.
    return frames_.ReceiveFrame(reply, count) == DeviceOk ? DeviceOk : DeviceBadReply;
}

// The results of the first close and open are ignored. Only the final Open decides the status.
DeviceStatus CControlSequences::ResetPrologue() {
    port_.CloseIfOpen();
    port_.Open();
    port_.LatencyPulse();
    clock_.Sleep(kPulseSettleMs);
    port_.CloseIfOpen();
    return port_.Open();
}

// There is no prologue here: the pulse is sent on the port in whatever state it is in.
DeviceStatus CControlSequences::ResetLink() {
    WriteTrace("[SetLatencyTimer]start");
    port_.LatencyPulse();
    WriteTrace("[SetLatencyTimer]end");
    WriteTrace("[sleep 100ms]start");
    clock_.Sleep(kResetPauseMs);
    WriteTrace("[sleep 100ms]end");
    WriteTrace("[close hardware]start");
    port_.CloseIfOpen();
    WriteTrace("[close hardware]end");
    WriteTrace("[open hardware]start");
    const DeviceStatus opened = port_.Open();
    WriteTrace("[open hardware]end");
    if (opened != DeviceOk) {
        WriteTrace("open failed.");
        return opened;
    }
    WriteTrace("[send F1]start");
    SendWake();
    WriteTrace("[send F1]end");
    return DeviceOk;
}

DeviceStatus CControlSequences::EnterBiosMode() {
    // EnterBiosMode is the only reset that stops when the prologue fails.
    const DeviceStatus opened = ResetPrologue();
    if (opened != DeviceOk) return opened;
    SendWake();
    if (!WriteControl(kControlBios)) return DeviceBadReply;
    return ReceiveControlReply();
}

DeviceStatus CControlSequences::ResetWithCode2B() {
    // The prologue's status is dropped. If the port ended up closed, the write below is refused
    // and the result is DeviceBadReply.
    ResetPrologue();
    SendWake();
    if (!WriteControl(kControl2B)) return DeviceBadReply;
    if (ReceiveControlReply() != DeviceOk) return DeviceBadReply;
    clock_.Sleep(kAfterCode2BMs);
    port_.PurgeReceived();
    return DeviceOk;
}

DeviceStatus CControlSequences::ResetWithCode00() {
    ResetPrologue();
    SendWake();
    if (!WriteControl(kControl00)) return DeviceBadReply;
    if (ReceiveControlReply() != DeviceOk) return DeviceBadReply;
    // The close is reached only after a good reply.
    port_.CloseIfOpen();
    return DeviceOk;
}

// There is no IsOpen check here. A closed port shows up as a refused write.
DeviceStatus CControlSequences::SendCode00() { return WriteControl(kControl00) ? DeviceOk : DeviceBadReply; }

DeviceStatus CControlSequences::SendCode03() {
    // The open check comes first. After it, neither the write nor the read can change the result.
    if (!port_.IsOpen()) return DeviceNotOpen;
    WriteControl(kControl03);
    std::array<std::uint8_t, kFrameArea> area;
    std::size_t count = 0;
    frames_.ReadAvailable(area, count, kCode03ReadMs);
    clock_.Sleep(kAfterCode03Ms);
    return DeviceOk;
}

}  // namespace torvik
