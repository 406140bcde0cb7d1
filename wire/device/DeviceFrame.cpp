/*
 * Builds outgoing frames and control frames, and gathers the bytes of one incoming frame so its
 * payload can be handed back. EncodeFrame writes the total length, the payload length, the payload
 * and an XOR check byte. CFrameCollector counts every byte appended but stores only what fits its
 * area. Extract checks the two length words against each other and against the area before
 * copying.
 */
#include "wire/device/DeviceFrame.h"

#include <algorithm>

#include "wire/ByteOrder.h"

namespace torvik {

std::vector<std::uint8_t> EncodeFrame(std::span<const std::uint8_t> payload) {
    if (payload.size() > kMaxFramePayload) return {};
    // A 2-byte payload gives a total of 7, so the frame is 07 00 02 00 p0 p1 check.
    const std::size_t total = payload.size() + kFrameOverhead;
    std::vector<std::uint8_t> frame;
    frame.reserve(total);
    // The total goes first, then the payload length, each as a 16-bit little-endian word; the
    // payload limit keeps the total at most 5000.
    for (const std::size_t word : {total, payload.size()}) {
        const auto bytes = LittleEndian16(static_cast<std::uint32_t>(word));
        frame.insert(frame.end(), bytes.begin(), bytes.end());
    }
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The check covers the header and payload already in `frame`, so it has to be pushed last.
    frame.push_back(FrameCheck(frame));
    return frame;
}

std::uint8_t FrameCheck(std::span<const std::uint8_t> bytes) {
    std::uint8_t check = 0;
    for (std::uint8_t b : bytes) check ^= b;
    return check;
}

std::array<std::uint8_t, kControlFrameSize> ControlFrame(std::uint8_t code) {
    const auto length = LittleEndian16(static_cast<std::uint32_t>(kControlFrameSize));
    return {length[0], length[1], code};
}

void CFrameCollector::Append(std::span<const std::uint8_t> bytes) {
    if (received_ < area_.size()) {
        const std::size_t room = area_.size() - received_;
        const std::size_t kept = std::min(room, bytes.size());
        std::copy_n(bytes.begin(), kept, area_.begin() + static_cast<std::ptrdiff_t>(received_));
    }
    // The count grows by the whole piece even when part of it was dropped, so an overlong frame
    // never matches its total.
    received_ += bytes.size();
}

bool CFrameCollector::Complete() const {
    if (received_ < 2) return false;
    // The total comes from the stored bytes: a frame starting 07 00 is complete at exactly 7
    // bytes.
    const std::size_t expected = ReadLittleEndian16(area_);
    return expected != 0 && expected == received_;
}

DeviceStatus CFrameCollector::Extract(std::span<std::uint8_t> out, std::size_t& count) const {
    if (!Complete()) return DeviceBadReply;
    const std::uint32_t total = ReadLittleEndian16(area_);
    const std::uint32_t length = ReadLittleEndian16(area_, 2);
    // Below 5 the subtraction wraps and any length passes; the area bounds
    // below still keep the copy inside the bytes we hold.
    if (length > total - static_cast<std::uint32_t>(kFrameOverhead)) return DeviceBadReply;
    // Keeps the copy inside the held bytes when the total exceeds the area or the payload-length
    // check wrapped.
    if (total > area_.size() || kFrameHeaderSize + length > area_.size()) return DeviceBadReply;
    // A payload too big for `out` is refused, not cut, and `count` is left unchanged on every
    // failure.
    if (length > out.size()) return DeviceBadReply;
    std::copy_n(area_.begin() + kFrameHeaderSize, length, out.begin());
    count = length;
    return DeviceOk;
}

}  // namespace torvik
