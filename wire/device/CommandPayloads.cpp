/*
 * Builds the request payloads sent to the interface and checks the replies it sends back, leaving
 * framing to the frame layer. Each builder puts the command code first and the command's fields
 * after it in wire order. Each reply check tests length, then the echoed code, then the status
 * byte, and stops at the first that fails. CopyQueryText turns the body of a QueryInfo reply into
 * zero-ended text.
 */
#include "wire/device/CommandPayloads.h"

#include <algorithm>

#include "wire/ByteOrder.h"

namespace torvik {

std::vector<std::uint8_t> QueryInfoRequest(std::uint8_t selector) { return {kCmdQueryInfo, selector}; }

std::vector<std::uint8_t> WriteInfoRequest(std::uint8_t selector, std::uint8_t tag,
                                           std::span<const std::uint8_t> data) {
    // Appended byte by byte: GCC 12 at -O3 misreads insert() and sized
    // construction here and warns about bounds and null pointers.
    std::vector<std::uint8_t> request;
    // Header plus data, so 10 data bytes give a 13-byte request.
    request.reserve(kWriteInfoHeaderSize + data.size());
    request.push_back(kCmdWriteInfo);
    request.push_back(selector);
    request.push_back(tag);
    for (std::uint8_t b : data) request.push_back(b);
    return request;
}

std::vector<std::uint8_t> BeginProgramRequest(std::uint32_t area) {
    // The area goes out little-endian after A5: 0x00012000 is sent as A5 00 20 01 00.
    const auto bytes = LittleEndian32(area);
    return {kCmdBeginProgram, bytes[0], bytes[1], bytes[2], bytes[3]};
}

std::vector<std::uint8_t> WriteBlockRequest(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> request;
    request.reserve(kCommandCodeSize + data.size());
    request.push_back(kCmdWriteBlock);
    for (std::uint8_t b : data) request.push_back(b);
    return request;
}

std::vector<std::uint8_t> ShowProgressRequest(std::uint8_t percent) {
    return {kCmdShowProgress, std::min(percent, kMaxProgressPercent)};
}

DeviceStatus CheckExactReply(std::span<const std::uint8_t> reply, std::uint8_t code) {
    if (reply.size() != 2 || reply[0] != code || reply[1] != kReplyOk) return DeviceBadReply;
    return DeviceOk;
}

DeviceStatus CheckLongReply(std::span<const std::uint8_t> reply, std::uint8_t code, std::size_t minimum) {
    // The separate `size() < 2` test keeps reply[1] inside the span even when `minimum` is 0 or 1.
    if (reply.size() < minimum || reply.size() < 2 || reply[0] != code || reply[1] != kReplyOk) return DeviceBadReply;
    return DeviceOk;
}

DeviceStatus CheckQueryReply(std::span<const std::uint8_t> reply, std::uint8_t& refusal) {
    refusal = 0;
    // A reply of only code and status fails even with status 00, because at least one byte must
    // follow them.
    if (reply.size() < 3 || reply[0] != kCmdQueryInfo) return DeviceBadReply;
    if (reply[1] != kReplyOk) {
        // The refusal is recorded only once length and echoed code have passed, so a garbled reply
        // leaves it 0.
        refusal = reply[1];
        return DeviceBadReply;
    }
    return DeviceOk;
}

void CopyQueryText(std::span<const std::uint8_t> reply, std::span<char> text) {
    if (text.empty()) return;
    // A reply of 2 bytes or fewer gives an empty body, and the text becomes just the zero byte.
    const std::span<const std::uint8_t> body =
        reply.size() > kReplyHeaderSize ? reply.subspan(kReplyHeaderSize) : std::span<const std::uint8_t>{};
    // One place is kept for the zero byte: a 10-byte body copied into 8 chars keeps 7 bytes and
    // sets text[7] to 0.
    const std::size_t kept = std::min(body.size(), text.size() - 1);
    std::transform(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(kept), text.begin(),
                   [](std::uint8_t b) { return static_cast<char>(b); });
    text[kept] = '\0';
}

}  // namespace torvik
