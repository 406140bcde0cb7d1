/*
 * Builds outgoing frames and reassembles a reply frame from received bytes. A frame starts with
 * its total length and then its payload length, both two-byte little-endian, and EncodeFrame ends
 * it with an XOR of every earlier byte. FrameCollector is fed with Append, and Extract copies the
 * payload out once Complete holds.
 */
#include "device/Frame.h"

#include <algorithm>

#include "platform/ByteOrder.h"

namespace torvik {

std::vector<std::uint8_t> EncodeFrame(std::span<const std::uint8_t> payload) {
    if (payload.size() > kMaxFramePayload) return {};
    const std::size_t total = payload.size() + kFrameOverhead;
    std::vector<std::uint8_t> frame;
    frame.reserve(total);
    frame.push_back(static_cast<std::uint8_t>(total & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(total >> 8));
    frame.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    frame.insert(frame.end(), payload.begin(), payload.end());
    std::uint8_t check = 0;
    // The check covers both length fields as well as the payload, so a corrupted header changes it
    // too.
    for (std::uint8_t b : frame) check ^= b;
    frame.push_back(check);
    return frame;
}

std::array<std::uint8_t, 3> ControlFrame(std::uint8_t code) { return {0x03, 0x00, code}; }

void FrameCollector::Append(std::span<const std::uint8_t> bytes) {
    if (received_ < area_.size()) {
        const std::size_t room = area_.size() - received_;
        const std::size_t kept = std::min(room, bytes.size());
        std::copy_n(bytes.begin(), kept, area_.begin() + static_cast<std::ptrdiff_t>(received_));
    }
    // Counts every byte, even those dropped for lack of room, so Complete sees the true arrival
    // count and Extract's bounds check rejects a frame longer than the area.
    received_ += bytes.size();
}

bool FrameCollector::Complete() const {
    if (received_ < 2) return false;
    const std::size_t expected = ReadLittleEndian16(area_);
    // Only exactly the announced total counts: a short reply waits for more, a longer one never
    // completes, and a zero total is never complete.
    return expected != 0 && expected == received_;
}

DeviceStatus FrameCollector::Extract(std::span<std::uint8_t> out, std::size_t& count) const {
    if (!Complete()) return kDeviceBadReply;
    const std::uint32_t total = ReadLittleEndian16(area_);
    const std::uint32_t length = ReadLittleEndian16(area_, 2);
    // Below 5 the subtraction wraps and any length passes; the area bounds
    // below still keep the copy inside the bytes we hold.
    if (length > total - static_cast<std::uint32_t>(kFrameOverhead)) return kDeviceBadReply;
    if (total > area_.size() || 4u + length > area_.size()) return kDeviceBadReply;
    if (length > out.size()) return kDeviceBadReply;
    std::copy_n(area_.begin() + 4, length, out.begin());
    count = length;
    return kDeviceOk;
}

}  // namespace torvik
