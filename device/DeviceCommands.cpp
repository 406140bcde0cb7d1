// The interface's command set: one request frame, one reply frame each.
#include "device/DeviceCommands.h"

#include <array>
#include <string>

#include "device/DeviceLogFile.h"
#include "trace/Trace.h"
#include "wire/device/CommandPayloads.h"
#include "wire/device/DeviceFrame.h"

namespace torvik {
namespace {

using ReplyArea = std::array<std::uint8_t, kFrameArea>;

// Limits the checks and copies to the count bytes that ReceiveFrame actually filled.
std::span<const std::uint8_t> Received(const ReplyArea& area, std::size_t count) {
    return std::span<const std::uint8_t>(area.data(), count);
}

}  // namespace

CDeviceCommands::CDeviceCommands(CDevicePort& port, CDeviceFrames& frames) : port_(port), frames_(frames) {}

// The open check comes before sending, so nothing goes out on a closed port. The result of
// SendFrame is ignored. count is zeroed before the receive, so a failed exchange leaves it at 0.
DeviceStatus CDeviceCommands::Exchange(std::span<const std::uint8_t> request, std::span<std::uint8_t> reply,
                                       std::size_t& count) {
    if (!port_.IsOpen()) return DeviceNotOpen;
    frames_.SendFrame(request);
    count = 0;
    return frames_.ReceiveFrame(reply, count) == DeviceOk ? DeviceOk : DeviceBadReply;
}

// request[0] is the command code that the reply must echo, so the request must not be empty.
// PrepareProgram and EndProgram pass exactly that one byte.
DeviceStatus CDeviceCommands::ExactReplyCommand(std::span<const std::uint8_t> request) {
    ReplyArea reply;
    std::size_t count = 0;
    const DeviceStatus exchanged = Exchange(request, reply, count);
    if (exchanged != DeviceOk) return exchanged;
    return CheckExactReply(Received(reply, count), request[0]);
}

DeviceStatus CDeviceCommands::QueryInfo(std::uint8_t selector, std::span<char> text, std::uint8_t* refusal) {
    std::uint8_t refused = 0;
    // The refusal is cleared first, so an early return (not open, no reply) leaves it 0.
    if (refusal != nullptr) *refusal = 0;
    ReplyArea reply;
    std::size_t count = 0;
    const DeviceStatus exchanged = Exchange(QueryInfoRequest(selector), reply, count);
    if (exchanged != DeviceOk) return exchanged;
    const DeviceStatus checked = CheckQueryReply(Received(reply, count), refused);
    // The refusal is copied out before the check result is acted on. This way the caller sees the
    // interface's byte even when the result is DeviceBadReply.
    if (refusal != nullptr) *refusal = refused;
    if (checked != DeviceOk) return checked;
    // The text is written only after a passing check, so a refusal leaves it as it was.
    CopyQueryText(Received(reply, count), text);
    return DeviceOk;
}

DeviceStatus CDeviceCommands::WriteInfo(std::uint8_t selector, std::uint8_t tag, std::span<const std::uint8_t> data) {
    if (!port_.IsOpen()) return DeviceNotOpen;
    // The size check comes after the open check, so oversized data on a closed port reports
    // DeviceNotOpen.
    if (data.size() > kMaxInfoData) return DeviceBadReply;  // would not fit one frame
    return ExactReplyCommand(WriteInfoRequest(selector, tag, data));
}

DeviceStatus CDeviceCommands::BeginProgram(std::uint32_t area) {
    ReplyArea reply;
    std::size_t count = 0;
    const DeviceStatus exchanged = Exchange(BeginProgramRequest(area), reply, count);
    if (exchanged != DeviceOk) return exchanged;
    return CheckLongReply(Received(reply, count), kCmdBeginProgram, kMinBeginProgramReply);
}

DeviceStatus CDeviceCommands::PrepareProgram() {
    const std::array<std::uint8_t, 1> request{kCmdPrepareProgram};
    return ExactReplyCommand(request);
}

DeviceStatus CDeviceCommands::WriteBlock(std::span<const std::uint8_t> data) {
    if (!port_.IsOpen()) return DeviceNotOpen;
    // The checks run in the same order as in WriteInfo: open first, then size.
    if (data.size() > kMaxBlock) return DeviceBadReply;
    return ExactReplyCommand(WriteBlockRequest(data));
}

DeviceStatus CDeviceCommands::EndProgram() {
    const std::array<std::uint8_t, 1> request{kCmdEndProgram};
    return ExactReplyCommand(request);
}

DeviceStatus CDeviceCommands::ShowProgress(std::uint8_t percent) {
    return ExactReplyCommand(ShowProgressRequest(percent));
}

DeviceStatus CDeviceCommands::ReadLog(const std::string& stamp, const std::string& directory) {
    ReplyArea reply;
    std::size_t count = 0;
    const std::array<std::uint8_t, 1> request{kCmdReadLog};
    const DeviceStatus exchanged = Exchange(request, reply, count);
    if (exchanged != DeviceOk) return exchanged;
    const DeviceStatus checked = CheckLongReply(Received(reply, count), kCmdReadLog, kMinReadLogReply);
    if (checked != DeviceOk) return checked;
    // subspan drops the reply header, so only the log bytes reach the file.
    const int error = AppendDeviceLog(Received(reply, count).subspan(kReplyHeaderSize), stamp, directory);
    // Only the first error is kept and traced. Later failures are silent, and the result stays
    // DeviceOk, so the caller keeps reading.
    if (error != 0 && logWriteError_ == 0) {
        logWriteError_ = error;
        WriteTrace("Log file write failed : " + std::to_string(error));
    }
    return DeviceOk;
}

// Nothing in this class resets the error once it is set.
int CDeviceCommands::LogWriteError() const { return logWriteError_; }

}  // namespace torvik
