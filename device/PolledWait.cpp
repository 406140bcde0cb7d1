/*
 * Waits for received bytes by asking the driver's queue again and again, for drivers that cannot
 * signal an arrival; on time-out it returns DriverOk with received left at zero.
 */
#include "device/PolledWait.h"

namespace torvik {
namespace {

constexpr std::uint32_t kPollPauseMs = 1;

}  // namespace

DriverResult WaitByPolling(IDeviceDriver& driver, DriverHandle handle, IClock& clock, std::uint32_t limitMs,
                           std::uint32_t& received) {
    const std::uint32_t start = clock.TickCount();
    for (;;) {
        const DriverResult status = driver.GetQueueStatus(handle, received);
        if (status != DriverOk) return status;
        if (received != 0) return DriverOk;
        if (TicksSince(start, clock.TickCount()) >= limitMs) return DriverOk;
        clock.Sleep(kPollPauseMs);
    }
}

}  // namespace torvik
