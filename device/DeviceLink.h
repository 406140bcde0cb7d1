#pragma once
#include <cstddef>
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

// One connection to the interface. Created, used and destroyed by one worker
// thread. Destruction makes no driver call: callers Close() first.
//
// Results (DeviceStatus): 0 success; 7 bad or missing reply, refused write or
// oversized data; 8 interface not found or link not open; 9 nothing arrived
// in time (ReadAvailable and ReceiveFrame only); a driver status from a failed
// read (frame layer only); QueryInfo also the interface's own status byte.
// No operation throws. Every wait is on the injected clock.
//
// Tracing: only Open ("HW Open : <result>", unless DisableTracing), ResetLink
// (its eight step lines and "open failed.", always) and ReadLog ("Log file
// write failed : <error>" for the first chunk not saved). Nothing else here
// traces. No driver call is made with the handle of a closed link.
class CDeviceLink {
public:
    // `latencyTimerMs` (2 to 255) is what the link sets after each pulse.
    CDeviceLink(IDeviceDriver& driver, IClock& clock, std::uint8_t latencyTimerMs = BuiltLatencyTimerMs());
    ~CDeviceLink();
    CDeviceLink(const CDeviceLink&) = delete;
    CDeviceLink& operator=(const CDeviceLink&) = delete;

    void DisableTracing();  // Open stops tracing; ResetLink still traces
    bool IsOpen() const;

    // ---- Port and control frames (DevicePort.cpp). "Pulse": latency timer
    // 255, 0, 127, then the working value (none when it is 127). "Prologue":
    // close, Open, pulse, 1 ms, close, Open. "Wake burst": 5 wake frames,
    // 500 ms, receive purge. "Reply": one ReceiveFrame, its payload ignored.

    // Count, open "Torvik", 8N1 at 115200. Once a device was opened, later
    // opens take only that one (its driver location). 0 (also when already
    // open: the handle is kept) or 8. No wait, no trace.
    DeviceStatus TryOpen();
    // TryOpen again and again, 10 ms apart, for up to 20 s. 0 or 8.
    DeviceStatus Open();
    // 0 after closing the handle; 8 when not open (no driver call).
    DeviceStatus Close();
    // The wake burst, also on a closed link (frames and purge left out, the
    // 500 ms kept). Always 0.
    DeviceStatus SendWake();
    // Pulse, 100 ms, close, Open, wake burst. 0, or the status of Open
    // (then no wake burst). Up to 20.6 s.
    DeviceStatus ResetLink();
    // Prologue, wake burst, control 1A, reply. The second Open's status when
    // it failed; 7 when the write was refused or no reply came; else 0. Up to
    // about 40 s of opening, the 0.5 s burst and 60.5 s for the reply.
    DeviceStatus EnterBiosMode();
    // Prologue (results ignored), wake burst, control 2B, reply, 1000 ms,
    // receive purge. 7 (write refused or no reply: no pause, no purge) or 0.
    DeviceStatus ResetWithCode2B();
    // Prologue, wake burst, control 00, reply, close. 7 (write refused or no
    // reply: the link stays open) or 0 (the link is closed).
    DeviceStatus ResetWithCode00();
    // Control 00 alone, no reply awaited. 7 when refused or not open, else 0.
    DeviceStatus SendCode00();
    // Control 03 (result ignored), one ReadAvailable of up to 5500 ms whose
    // bytes are dropped, 100 ms. 8 when not open, else 0.
    DeviceStatus SendCode03();

    // ---- Frame layer (DeviceFrames.cpp).

    // One frame N L payload check in one driver write; nothing when closed or
    // when the payload exceeds 4995 bytes. No result.
    void SendFrame(std::span<const std::uint8_t> payload);
    // Waits up to `limitMs` for received bytes, then reads what is queued, at
    // most area.size() (the rest stays queued). 0 with `count`; 9 when nothing
    // came (`area` and `count` untouched; a closed link just waits); the
    // driver's status when its read failed.
    DeviceStatus ReadAvailable(std::span<std::uint8_t> area, std::size_t& count, std::uint32_t limitMs);
    // Collects one frame with waits of 5500 ms until N bytes are in. 0 with
    // the payload in `area` and its length in `count`; 7 when L > N - 5 or the
    // payload does not fit `area`; else, once 60 s passed since the last byte
    // (about 60.5 s when nothing comes), the last ReadAvailable result (9, or
    // a driver status; failing reads are retried 10 ms apart).
    DeviceStatus ReceiveFrame(std::span<std::uint8_t> area, std::size_t& count);

    // ---- Command set (DeviceCommands.cpp): one request frame, one reply
    // frame. Each gives 8 on a closed link (nothing sent), 7 when the reply
    // is missing or wrong (after up to about 60.5 s of silence), else 0.

    // A1 selector. The reply text (bytes 2..) and a zero byte into `text`, cut
    // to fit; a refusal gives the interface's status byte (1..255), text untouched.
    DeviceStatus QueryInfo(std::uint8_t selector, std::span<char> text);
    // A0 selector tag data. More than 4992 data bytes: 7, nothing sent.
    DeviceStatus WriteInfo(std::uint8_t selector, std::uint8_t tag, std::span<const std::uint8_t> data);
    // A5 and the area, 4 bytes little-endian; a longer good reply is accepted.
    DeviceStatus BeginProgram(std::uint32_t area);
    DeviceStatus PrepareProgram();  // AB
    // A4 data. More than 1024 bytes: 7, nothing sent.
    DeviceStatus WriteBlock(std::span<const std::uint8_t> data);
    DeviceStatus EndProgram();  // A6
    // E1 percent, above 100 sent as 100.
    DeviceStatus ShowProgress(std::uint8_t percent);
    // DD. A good piece (DD 00 and at least one byte) goes to AppendDeviceLog
    // under `stamp` and gives 0, even when the file could not take it: the
    // interface's log is read to its end either way. DD 00 alone gives 7.
    DeviceStatus ReadLog(const std::string& stamp);
    // The system's error number of the first log chunk that could not be
    // saved (traced once), or 0.
    int LogWriteError() const;

private:
    bool WriteControl(std::uint8_t code);
    DeviceStatus ReceiveControlReply();
    DeviceStatus Exchange(std::span<const std::uint8_t> request, std::span<std::uint8_t> reply, std::size_t& count);
    // A command whose only good reply is its own code and status 0.
    DeviceStatus ExactReplyCommand(std::span<const std::uint8_t> request);
    void LatencyPulse();
    void PurgeReceived();
    void CloseIfOpen();
    DeviceStatus ResetPrologue();

    IDeviceDriver& driver_;
    IClock& clock_;
    const std::uint8_t latencyTimerMs_;
    DriverHandle handle_ = kNoDriverHandle;  // valid only while open_
    bool open_ = false;
    bool tracing_ = true;
    int logWriteError_ = 0;
    // The device the first open took; later opens of this link take it only,
    // so a task never moves to another interface halfway through.
    std::string location_;
};

// Appends one chunk of the interface's log to "<program dir><stamp>_log.bin"
// (DeviceLogFile.cpp), opened and closed for the chunk. Gives 0 when the chunk
// was saved or, being one byte, dropped on purpose; otherwise the system's
// error number of the open or write that failed.
int AppendDeviceLog(std::span<const std::uint8_t> bytes, const std::string& stamp);

}  // namespace torvik
