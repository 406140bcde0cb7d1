// The interface's command set: one request frame, one reply frame each.
#include <array>

#include "device/CommandPayloads.h"
#include "device/DeviceLink.h"
#include "device/Frame.h"

namespace torvik {

DeviceStatus CDeviceLink::Exchange(std::span<const std::uint8_t> request, std::span<std::uint8_t> reply,
                                   std::size_t& count) {
    if (!open_) return kDeviceNotOpen;
    SendFrame(request);
    count = 0;
    return ReceiveFrame(reply, count) == kDeviceOk ? kDeviceOk : kDeviceBadReply;
}

namespace {

using ReplyArea = std::array<std::uint8_t, kFrameArea>;

std::span<const std::uint8_t> Received(const ReplyArea& area, std::size_t count) {
    return std::span<const std::uint8_t>(area.data(), count);
}

}  // namespace

DeviceStatus CDeviceLink::QueryInfo(std::uint8_t selector, std::span<char> text) {
    ReplyArea reply;
    std::size_t count = 0;
    const DeviceStatus exchanged = Exchange(QueryInfoRequest(selector), reply, count);
    if (exchanged != kDeviceOk) return exchanged;
    const DeviceStatus checked = CheckQueryReply(Received(reply, count));
    if (checked != kDeviceOk) return checked;
    CopyQueryText(Received(reply, count), text);
    return kDeviceOk;
}

DeviceStatus CDeviceLink::WriteInfo(std::uint8_t selector, std::uint8_t tag, std::span<const std::uint8_t> data) {
    if (!open_) return kDeviceNotOpen;
    if (data.size() > kMaxInfoData) return kDeviceBadReply;  // would not fit one frame
    ReplyArea reply;
    std::size_t count = 0;
    const DeviceStatus exchanged = Exchange(WriteInfoRequest(selector, tag, data), reply, count);
    if (exchanged != kDeviceOk) return exchanged;
    return CheckExactReply(Received(reply, count), kCmdWriteInfo);
}

DeviceStatus CDeviceLink::BeginProgram(std::uint32_t area) {
    ReplyArea reply;
    std::size_t count = 0;
    const DeviceStatus exchanged = Exchange(BeginProgramRequest(area), reply, count);
    if (exchanged != kDeviceOk) return exchanged;
    return CheckLongReply(Received(reply, count), kCmdBeginProgram, 2);
}

DeviceStatus CDeviceLink::PrepareProgram() {
    ReplyArea reply;
    std::size_t count = 0;
    const std::array<std::uint8_t, 1> request{kCmdPrepareProgram};
    const DeviceStatus exchanged = Exchange(request, reply, count);
    if (exchanged != kDeviceOk) return exchanged;
    return CheckExactReply(Received(reply, count), kCmdPrepareProgram);
}

DeviceStatus CDeviceLink::WriteBlock(std::span<const std::uint8_t> data) {
    if (!open_) return kDeviceNotOpen;
    if (data.size() > kMaxBlock) return kDeviceBadReply;
    ReplyArea reply;
    std::size_t count = 0;
    const DeviceStatus exchanged = Exchange(WriteBlockRequest(data), reply, count);
    if (exchanged != kDeviceOk) return exchanged;
    return CheckExactReply(Received(reply, count), kCmdWriteBlock);
}

DeviceStatus CDeviceLink::EndProgram() {
    ReplyArea reply;
    std::size_t count = 0;
    const std::array<std::uint8_t, 1> request{kCmdEndProgram};
    const DeviceStatus exchanged = Exchange(request, reply, count);
    if (exchanged != kDeviceOk) return exchanged;
    return CheckExactReply(Received(reply, count), kCmdEndProgram);
}

DeviceStatus CDeviceLink::ShowProgress(std::uint8_t percent) {
    ReplyArea reply;
    std::size_t count = 0;
    const DeviceStatus exchanged = Exchange(ShowProgressRequest(percent), reply, count);
    if (exchanged != kDeviceOk) return exchanged;
    return CheckExactReply(Received(reply, count), kCmdShowProgress);
}

DeviceStatus CDeviceLink::ReadLog(const std::string& stamp) {
    ReplyArea reply;
    std::size_t count = 0;
    const std::array<std::uint8_t, 1> request{kCmdReadLog};
    const DeviceStatus exchanged = Exchange(request, reply, count);
    if (exchanged != kDeviceOk) return exchanged;
    const DeviceStatus checked = CheckLongReply(Received(reply, count), kCmdReadLog, 3);
    if (checked != kDeviceOk) return checked;
    AppendDeviceLog(Received(reply, count).subspan(2), stamp);
    return kDeviceOk;
}

}  // namespace torvik
