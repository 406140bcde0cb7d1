#include "simulator/TimerTickClock.h"

namespace torvik {
namespace {

constexpr std::uint64_t kCoarseTickUs = 15625;
constexpr std::uint64_t kFineTickUs = 1000;

}  // namespace

CTimerTickClock::CTimerTickClock(IClock& inner) : inner_(inner), origin_(inner.TickCount()) {}

void CTimerTickClock::Sleep(std::uint32_t milliseconds) {
    std::uint64_t tickUs = kCoarseTickUs;
    {
        std::lock_guard lock(mutex_);
        if (fine_ > 0) tickUs = kFineTickUs;
    }
    const std::uint64_t nowUs = std::uint64_t{TicksSince(origin_, inner_.TickCount())} * 1000;
    const std::uint64_t dueUs = nowUs + std::uint64_t{milliseconds} * 1000;
    // The tick that finds the sleep due comes after it: Sleep(1) with 1 ms
    // ticks takes up to 2 ms, as measured on Windows.
    const std::uint64_t wakeUs = (dueUs / tickUs + 1) * tickUs;
    inner_.Sleep(static_cast<std::uint32_t>((wakeUs - nowUs + 999) / 1000));
}

void CTimerTickClock::RequestFine() {
    std::lock_guard lock(mutex_);
    ++fine_;
}

void CTimerTickClock::ReleaseFine() {
    std::lock_guard lock(mutex_);
    if (fine_ > 0) --fine_;
}

unsigned CTimerTickClock::FineRequests() const {
    std::lock_guard lock(mutex_);
    return fine_;
}

}  // namespace torvik
