#pragma once
#include <cstdint>

#include "device/DeviceDriver.h"
#include "platform/Clock.h"

namespace torvik {

// WaitForReceived for a driver that cannot signal an arrival: asks the
// driver's queue, sleeps 1 ms on `clock`, asks again, until bytes are queued
// or `limitMs` has passed on `clock`. Each sleep lasts what the system makes
// of 1 ms: a whole timer tick unless a fine resolution is held. The first
// failing query's status is returned.
DriverResult WaitByPolling(IDeviceDriver& driver, DriverHandle handle, IClock& clock, std::uint32_t limitMs,
                           std::uint32_t& received);

}  // namespace torvik
