#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "device/DeviceDriver.h"
#include "platform/Clock.h"
#include "wire/DeviceStatus.h"

namespace torvik {

// One connection to the interface. Created, used and destroyed by one worker
// thread. Destruction makes no driver call: callers Close() first.
class CDeviceLink {
public:
    CDeviceLink(IDeviceDriver& driver, IClock& clock);
    ~CDeviceLink();
    CDeviceLink(const CDeviceLink&) = delete;
    CDeviceLink& operator=(const CDeviceLink&) = delete;

    void DisableTracing();
    bool IsOpen() const;

    // Port and control frames.
    DeviceStatus TryOpen();
    DeviceStatus Open();
    DeviceStatus Close();
    DeviceStatus SendWake();
    DeviceStatus ResetLink();
    DeviceStatus EnterBiosMode();
    DeviceStatus ResetWithCode2B();
    DeviceStatus ResetWithCode00();
    DeviceStatus SendCode00();
    DeviceStatus SendCode03();

    // Frame layer.
    void SendFrame(std::span<const std::uint8_t> payload);
    DeviceStatus ReadAvailable(std::span<std::uint8_t> area, std::size_t& count, std::uint32_t limitMs);
    DeviceStatus ReceiveFrame(std::span<std::uint8_t> area, std::size_t& count);

    // Command set. QueryInfo writes the reply text and a zero byte into `text`,
    // cut to fit its size.
    DeviceStatus QueryInfo(std::uint8_t selector, std::span<char> text);
    DeviceStatus WriteInfo(std::uint8_t selector, std::uint8_t tag, std::span<const std::uint8_t> data);
    DeviceStatus BeginProgram(std::uint32_t area);
    DeviceStatus PrepareProgram();
    DeviceStatus WriteBlock(std::span<const std::uint8_t> data);
    DeviceStatus EndProgram();
    DeviceStatus ShowProgress(std::uint8_t percent);
    // 0 while a log chunk was handed on, even one the file could not take:
    // the interface's log is read to its end either way.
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
    DriverHandle handle_ = kNoDriverHandle;  // valid only while open_
    bool open_ = false;
    bool tracing_ = true;
    int logWriteError_ = 0;
    // The device the first open took; later opens of this link take it only,
    // so a task never moves to another interface halfway through.
    std::string location_;
};

// Appends one chunk of the interface's log to "<program dir><stamp>_log.bin".
// Gives 0 when the chunk was saved or, being one byte, dropped on purpose;
// otherwise the system's error number of the open or write that failed.
int AppendDeviceLog(std::span<const std::uint8_t> bytes, const std::string& stamp);

}  // namespace torvik
