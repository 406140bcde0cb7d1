#pragma once
#include <cstdint>

#include "platform/Beep.h"
#include "platform/Clock.h"

namespace torvik::cli {

// The beep of a command not asked to ring (no --bell): its time without its
// sound, so the interface sees the same pauses either way.
class CSilentBeep final : public IBeep {
public:
    explicit CSilentBeep(IClock& clock) : clock_(clock) {}
    void Beep(std::uint32_t, std::uint32_t durationMs) override { clock_.Sleep(durationMs); }

private:
    IClock& clock_;
};

}  // namespace torvik::cli
