#pragma once
#include <cstdint>
#include <mutex>

#include "platform/Clock.h"
#include "platform/TimerResolution.h"

namespace torvik {

// Windows' sleeps on another clock: a sleep ends on the first timer tick
// after the time asked for. Ticks come every 15.625 ms, or every 1 ms
// while a fine resolution is requested through this object. Tick counts are
// the inner clock's. Thread-safe.
class CTimerTickClock final : public IClock, public ITimerResolution {
public:
    explicit CTimerTickClock(IClock& inner);

    std::uint32_t TickCount() override { return inner_.TickCount(); }
    void Sleep(std::uint32_t milliseconds) override;
    void RequestFine() override;
    void ReleaseFine() override;

    // Fine requests not yet released.
    unsigned FineRequests() const;

private:
    IClock& inner_;
    const std::uint32_t origin_;  // where the coarse ticks start
    mutable std::mutex mutex_;
    unsigned fine_ = 0;
};

}  // namespace torvik
