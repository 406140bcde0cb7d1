#pragma once
#include <atomic>
#include <cstdint>

#include "platform/Beep.h"
#include "platform/Clock.h"

namespace torvik::bench {

// The machine's clock, adding up every fixed pause taken through it.
class CPauseCountingClock final : public IClock {
public:
    std::uint32_t TickCount() override { return SystemClock().TickCount(); }
    void Sleep(std::uint32_t milliseconds) override {
        paused_ += milliseconds;
        SystemClock().Sleep(milliseconds);
    }
    std::uint64_t PausedMs() const { return paused_.load(); }

private:
    std::atomic<std::uint64_t> paused_{0};
};

// A beep that lasts its duration, as the tone does, and counts as a pause.
class CPausingBeep final : public IBeep {
public:
    explicit CPausingBeep(IClock& clock) : clock_(clock) {}
    void Beep(std::uint32_t, std::uint32_t durationMs) override { clock_.Sleep(durationMs); }

private:
    IClock& clock_;
};

}  // namespace torvik::bench
