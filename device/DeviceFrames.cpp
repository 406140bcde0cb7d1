// Frame layer of the device link: one frame out, one frame collected back.
#include "device/DeviceFrames.h"

#include <algorithm>
#include <array>
#include <vector>

#include "wire/device/DeviceFrame.h"

namespace torvik {
namespace {

constexpr std::uint32_t kReadWaitMs = 5500;
constexpr std::uint32_t kSilenceLimitMs = 60000;
constexpr std::uint32_t kReadErrorPauseMs = 10;

}  // namespace

DeviceFrames::DeviceFrames(DevicePort& port, IClock& clock) : port_(port), clock_(clock) {}

void DeviceFrames::SendFrame(std::span<const std::uint8_t> payload) {
    if (!port_.IsOpen()) return;
    const std::vector<std::uint8_t> frame = EncodeFrame(payload);
    if (frame.empty()) return;  // too long for a frame: nothing goes out
    port_.Write(frame);
}

DeviceStatus DeviceFrames::ReadAvailable(std::span<std::uint8_t> area, std::size_t& count, std::uint32_t limitMs) {
    const std::uint32_t start = clock_.TickCount();
    std::uint32_t remaining = limitMs;
    for (;;) {
        std::uint32_t queued = 0;
        if (!port_.IsOpen()) {
            clock_.Sleep(remaining);
        } else if (port_.WaitForReceived(remaining, queued) != kDriverOk) {
            // A failed query counts as nothing queued; wait out the limit
            // instead of asking again at once.
            queued = 0;
            clock_.Sleep(remaining);
        }
        if (queued != 0 && area.empty()) {
            count = 0;  // nothing fits; the bytes stay queued
            return kDeviceOk;
        }
        if (queued != 0) {
            // More than the area holds stays queued for the next read.
            const std::size_t wanted = std::min<std::size_t>(queued, area.size());
            std::uint32_t got = 0;
            const DriverStatus status = port_.Read(area.first(wanted), got);
            if (status != kDriverOk) return status;
            count = std::min<std::size_t>(got, wanted);
            return kDeviceOk;
        }
        const std::uint32_t elapsed = TicksSince(start, clock_.TickCount());
        if (elapsed >= limitMs) return kDeviceTimeout;
        remaining = limitMs - elapsed;
    }
}

DeviceStatus DeviceFrames::ReceiveFrame(std::span<std::uint8_t> area, std::size_t& count) {
    FrameCollector collector;
    std::array<std::uint8_t, kFrameArea> piece;
    std::uint32_t lastArrival = clock_.TickCount();
    DeviceStatus last = kDeviceTimeout;
    for (;;) {
        std::size_t got = 0;
        const DeviceStatus result = ReadAvailable(piece, got, kReadWaitMs);
        if (result == kDeviceOk && got > 0) {
            collector.Append(std::span<const std::uint8_t>(piece.data(), got));
            lastArrival = clock_.TickCount();
        }
        // A read that succeeded with no bytes is still no arrival.
        last = (result == kDeviceOk) ? (got > 0 ? kDeviceOk : kDeviceTimeout) : result;
        // A failing driver read, or one that gave nothing although bytes were
        // queued, comes back at once; pause so the loop does not spin until the
        // silence limit.
        if (last != kDeviceOk && result != kDeviceTimeout) clock_.Sleep(kReadErrorPauseMs);
        if (collector.Complete()) return collector.Extract(area, count);
        if (TicksSince(lastArrival, clock_.TickCount()) >= kSilenceLimitMs)
            return last == kDeviceOk ? kDeviceTimeout : last;
    }
}

}  // namespace torvik
