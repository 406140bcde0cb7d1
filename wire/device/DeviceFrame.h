#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "wire/device/DeviceStatus.h"

namespace torvik {

// Frames are built and collected in areas of this size.
inline constexpr std::size_t kFrameArea = 5000;
inline constexpr std::size_t kFrameOverhead = 5;    // length, payload length, check byte
inline constexpr std::size_t kFrameHeaderSize = 4;  // length and payload length, before the payload
inline constexpr std::size_t kMaxFramePayload = kFrameArea - kFrameOverhead;

// N(2) L(2) payload check: check is the XOR of every byte before it. Empty
// result when the payload does not fit one frame area.
std::vector<std::uint8_t> EncodeFrame(std::span<const std::uint8_t> payload);

// XOR of the bytes, starting from 0: the check byte of a frame is this over
// every byte before it.
std::uint8_t FrameCheck(std::span<const std::uint8_t> bytes);

// The 3-byte control frame 03 00 code: its own length, then the code.
inline constexpr std::size_t kControlFrameSize = 3;
std::array<std::uint8_t, kControlFrameSize> ControlFrame(std::uint8_t code);

// Collects the bytes of one received frame. Complete only when the count of
// bytes received equals the total length in bytes 0-1; it never resynchronises,
// so bytes past that length keep it incomplete. Bytes beyond the area are
// counted but not kept.
class CFrameCollector {
public:
    CFrameCollector() { area_.fill(0); }

    void Append(std::span<const std::uint8_t> bytes);
    bool Complete() const;
    std::size_t Received() const { return received_; }

    // Hands back the payload of a complete frame. DeviceBadReply when its
    // payload length exceeds N - 5 (N of 5 or more), when the frame or its
    // payload reaches past the collection area, or when the payload does not
    // fit `out`.
    DeviceStatus Extract(std::span<std::uint8_t> out, std::size_t& count) const;

private:
    std::array<std::uint8_t, kFrameArea> area_;
    std::size_t received_ = 0;  // may exceed the area
};

}  // namespace torvik
