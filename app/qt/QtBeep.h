#pragma once
#include <cstdint>
#include <functional>

#include "platform/Beep.h"
#include "platform/Clock.h"
#include "platform/Tone.h"

namespace torvik {

// Plays the tone on the sound output; where there is none, rings the
// desktop's bell on the GUI thread and waits for the duration on the caller's
// clock. Usable from any thread.
class CQtBeep final : public IBeep {
public:
    using TonePlayer = std::function<bool(std::uint32_t frequencyHz, std::uint32_t durationMs)>;

    explicit CQtBeep(IClock& clock, TonePlayer playTone = PlayTone) : clock_(clock), playTone_(std::move(playTone)) {}
    void Beep(std::uint32_t frequencyHz, std::uint32_t durationMs) override;

private:
    IClock& clock_;
    TonePlayer playTone_;
};

}  // namespace torvik
