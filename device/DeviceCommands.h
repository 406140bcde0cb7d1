#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "device/DeviceFrames.h"
#include "device/DevicePort.h"
#include "wire/device/DeviceStatus.h"

namespace torvik {

// The interface's command set on the frame layer: one request frame, one
// reply frame each. Each gives DeviceNotOpen on a closed port (nothing sent),
// DeviceBadReply when the reply is missing or wrong (after up to about 60.5 s
// of silence), else DeviceOk. Traces only ReadLog's "Log file write failed :
// <error>", once.
class CDeviceCommands {
public:
    CDeviceCommands(CDevicePort& port, CDeviceFrames& frames);
    CDeviceCommands(const CDeviceCommands&) = delete;
    CDeviceCommands& operator=(const CDeviceCommands&) = delete;

    // A1 selector. The reply text (bytes 2..) and a zero byte into `text`, cut
    // to fit. A refusal (a non-zero status byte) is DeviceBadReply with the
    // text untouched; the interface's byte goes to `refusal` when given,
    // which is 0 in every other case.
    DeviceStatus QueryInfo(std::uint8_t selector, std::span<char> text, std::uint8_t* refusal = nullptr);
    // A0 selector tag data. More than 4992 data bytes: DeviceBadReply, nothing
    // sent.
    DeviceStatus WriteInfo(std::uint8_t selector, std::uint8_t tag, std::span<const std::uint8_t> data);
    // A5 and the area, 4 bytes little-endian; a longer good reply is accepted.
    DeviceStatus BeginProgram(std::uint32_t area);
    DeviceStatus PrepareProgram();  // AB
    // A4 data. More than 1024 bytes: DeviceBadReply, nothing sent.
    DeviceStatus WriteBlock(std::span<const std::uint8_t> data);
    DeviceStatus EndProgram();  // A6
    // E1 percent, above 100 sent as 100.
    DeviceStatus ShowProgress(std::uint8_t percent);
    // DD. A good piece (DD 00 and at least one byte) goes to AppendDeviceLog
    // under `stamp` in `directory` and gives DeviceOk, even when the file
    // could not take it: the interface's log is read to its end either way.
    // DD 00 alone gives DeviceBadReply.
    DeviceStatus ReadLog(const std::string& stamp, const std::string& directory = {});
    // The system's error number of the first log chunk that could not be
    // saved (traced once), or 0.
    int LogWriteError() const;

private:
    DeviceStatus Exchange(std::span<const std::uint8_t> request, std::span<std::uint8_t> reply, std::size_t& count);
    // A command whose only good reply is its own code and status 0.
    DeviceStatus ExactReplyCommand(std::span<const std::uint8_t> request);

    CDevicePort& port_;
    CDeviceFrames& frames_;
    int logWriteError_ = 0;
};

}  // namespace torvik
