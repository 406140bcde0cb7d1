#pragma once
#include <cstdint>
#include <span>

#include "device/DeviceLink.h"
#include "platform/Clock.h"

namespace torvik {

// How often a firmware record is offered to the interface and how long to
// wait after a refusal.
struct RetryPolicy {
    int attempts;
    std::uint32_t pauseMs;
    bool pauseAfterLastRefusal;
};

// Part one: five attempts, a 500 ms pause after every refusal (the last too).
inline constexpr RetryPolicy kPartOneRetries{5, 500, true};
// Part two and the parameter part: six attempts with 1000 ms between them.
inline constexpr RetryPolicy kPartTwoRetries{6, 1000, false};

// Writes one record with WriteBlock, trying again while the interface refuses
// it. True once it was accepted; false when every attempt was refused.
bool WriteRecordWithRetries(CDeviceLink& link, IClock& clock, std::span<const std::uint8_t> record,
                            const RetryPolicy& policy);

}  // namespace torvik
