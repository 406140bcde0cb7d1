/*
 * Buffers the host's writes and cuts them from the front into control frames and frames, in order
 * of arrival. Append only stores bytes. Each call to Next reads the length word at the front,
 * waits while bytes are short, and removes whatever it returns or skips.
 */
#include "wire/device/FrameSplitter.h"

#include "wire/ByteOrder.h"
#include "wire/device/DeviceFrame.h"

namespace torvik {

void CFrameSplitter::Append(std::span<const std::uint8_t> bytes) {
    held_.insert(held_.end(), bytes.begin(), bytes.end());
}

std::optional<HostFrame> CFrameSplitter::Next() {
    while (held_.size() >= 2) {
        const std::uint32_t total = ReadLittleEndian16(held_);
        // A length word of 3 marks a control frame, and its third byte is the code: 03 00 1A gives
        // code 0x1A.
        if (total == kControlFrameSize) {
            if (held_.size() < kControlFrameSize) return std::nullopt;
            HostFrame control{true, held_[kControlFrameSize - 1], {}, true};
            held_.erase(held_.begin(), held_.begin() + kControlFrameSize);
            return control;
        }
        if (total < kFrameOverhead || total > kFrameArea) {
            held_.clear();  // not a frame start: drop everything and wait for the next write
            return std::nullopt;
        }
        if (held_.size() < total) return std::nullopt;
        const std::span<const std::uint8_t> frame(held_.data(), total);
        const std::uint32_t length = ReadLittleEndian16(frame, 2);
        std::optional<HostFrame> found;
        // A frame whose lengths disagree is erased below, and the loop goes on to the bytes after
        // it.
        if (length == total - kFrameOverhead) {
            HostFrame f;
            const std::span<const std::uint8_t> payload = frame.subspan(kFrameHeaderSize, length);
            f.payload.assign(payload.begin(), payload.end());
            f.code = f.payload.empty() ? 0 : f.payload[0];
            // A bad check byte still yields the frame, with checkOk false, and it is removed from
            // the buffer like any other.
            f.checkOk = FrameCheck(frame.first(total - 1)) == frame[total - 1];
            found = std::move(f);
        }
        held_.erase(held_.begin(), held_.begin() + total);
        if (found) return found;
    }
    return std::nullopt;
}

}  // namespace torvik
