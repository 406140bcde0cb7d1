#pragma once
#include "platform/Beep.h"
#include "platform/Clock.h"

namespace torvik {

// Rings the desktop's bell on the GUI thread and waits for the duration on the
// caller's thread; the frequency is not honoured. Usable from any thread.
class CQtBeep final : public IBeep {
public:
    explicit CQtBeep(IClock& clock) : clock_(clock) {}
    void Beep(std::uint32_t frequencyHz, std::uint32_t durationMs) override;

private:
    IClock& clock_;
};

}  // namespace torvik
