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

CDeviceFrames::CDeviceFrames(CDevicePort& port, IClock& clock) : port_(port), clock_(clock) {}

void CDeviceFrames::SendFrame(std::span<const std::uint8_t> payload) {
    if (!port_.IsOpen()) return;
    const std::vector<std::uint8_t> frame = EncodeFrame(payload);
    if (frame.empty()) return;  // too long for a frame: nothing goes out
    port_.Write(frame);
}

DeviceStatus CDeviceFrames::ReadAvailable(std::span<std::uint8_t> area, std::size_t& count, std::uint32_t limitMs) {
    const std::uint32_t start = clock_.TickCount();
    std::uint32_t remaining = limitMs;
    for (;;) {
        std::uint32_t queued = 0;
        if (!port_.IsOpen()) {
            clock_.Sleep(remaining);
        } else if (port_.WaitForReceived(remaining, queued) != DriverOk) {
            // A failed query counts as nothing queued; wait out the limit
            // instead of asking again at once.
            queued = 0;
            clock_.Sleep(remaining);
        }
        if (queued != 0 && area.empty()) {
            count = 0;  // nothing fits; the bytes stay queued
            return DeviceOk;
        }
        if (queued != 0) {
            // More than the area holds stays queued for the next read.
            const std::size_t wanted = std::min<std::size_t>(queued, area.size());
            std::uint32_t got = 0;
            // The port keeps the driver's status and the system's error number.
            if (port_.Read(area.first(wanted), got) != DriverOk) return DeviceDriverFailed;
            count = std::min<std::size_t>(got, wanted);
            return DeviceOk;
        }
        const std::uint32_t elapsed = TicksSince(start, clock_.TickCount());
        if (elapsed >= limitMs) return DeviceTimeout;
        remaining = limitMs - elapsed;
    }
}

DeviceStatus CDeviceFrames::ReceiveFrame(std::span<std::uint8_t> area, std::size_t& count) {
    CFrameCollector collector;
    std::array<std::uint8_t, kFrameArea> piece;
    std::uint32_t lastArrival = clock_.TickCount();
    DeviceStatus last = DeviceTimeout;
    for (;;) {
        std::size_t got = 0;
        const DeviceStatus result = ReadAvailable(piece, got, kReadWaitMs);
        if (result == DeviceOk && got > 0) {
            collector.Append(std::span<const std::uint8_t>(piece.data(), got));
            lastArrival = clock_.TickCount();
        }
        // A read that succeeded with no bytes is still no arrival.
        last = (result == DeviceOk) ? (got > 0 ? DeviceOk : DeviceTimeout) : result;
        // A failing driver read, or one that gave nothing although bytes were
        // queued, comes back at once; pause so the loop does not spin until the
        // silence limit.
        if (last != DeviceOk && result != DeviceTimeout) clock_.Sleep(kReadErrorPauseMs);
        if (collector.Complete()) return collector.Extract(area, count);
        if (TicksSince(lastArrival, clock_.TickCount()) >= kSilenceLimitMs)
            return last == DeviceOk ? DeviceTimeout : last;
    }
}

}  // namespace torvik
