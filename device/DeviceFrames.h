#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "device/DevicePort.h"
#include "platform/Clock.h"
#include "wire/device/DeviceStatus.h"

namespace torvik {

// The frame layer on the port: one frame N L payload check out, one frame
// collected back. No trace. Every wait is on the injected clock; on a closed
// port nothing is written and reads only wait.
class CDeviceFrames {
public:
    CDeviceFrames(CDevicePort& port, IClock& clock);
    CDeviceFrames(const CDeviceFrames&) = delete;
    CDeviceFrames& operator=(const CDeviceFrames&) = delete;

    // One frame in one driver write; nothing when closed or when the payload
    // exceeds 4995 bytes. No result.
    void SendFrame(std::span<const std::uint8_t> payload);
    // Waits up to `limitMs` for received bytes, then reads what is queued, at
    // most area.size() (the rest stays queued). DeviceOk with `count`;
    // DeviceTimeout when nothing came (`area` and `count` untouched; a closed
    // port just waits); DeviceDriverFailed when the driver's read failed (its
    // status in the port's LastDriverFailure).
    DeviceStatus ReadAvailable(std::span<std::uint8_t> area, std::size_t& count, std::uint32_t limitMs);
    // Collects one frame with waits of 5500 ms until N bytes are in. DeviceOk
    // with the payload in `area` and its length in `count`; DeviceBadReply
    // when L > N - 5 or the payload does not fit `area`; else, once 60 s
    // passed since the last byte (about 60.5 s when nothing comes), the last
    // ReadAvailable result (DeviceTimeout, or DeviceDriverFailed; failing
    // reads are retried 10 ms apart).
    DeviceStatus ReceiveFrame(std::span<std::uint8_t> area, std::size_t& count);

private:
    CDevicePort& port_;
    IClock& clock_;
};

}  // namespace torvik
