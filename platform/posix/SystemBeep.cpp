/*
 * Provides the process-wide IBeep. It plays a tone through PlayTone when that works; otherwise it
 * rings the bell on stderr, but only when stderr is a terminal, and then sleeps for the beep's
 * duration so the call still lasts as long as the tone would.
 */
#include <unistd.h>

#include "platform/Beep.h"
#include "platform/Clock.h"
#include "platform/Tone.h"

namespace torvik {
namespace {

class CTerminalBeep final : public IBeep {
public:
    void Beep(std::uint32_t frequencyHz, std::uint32_t durationMs) override {
        if (PlayTone(frequencyHz, durationMs)) return;
        if (isatty(STDERR_FILENO) == 1) {
            const ssize_t ignored = write(STDERR_FILENO, "\a", 1);
            (void)ignored;
        }
        SystemClock().Sleep(durationMs);
    }
};

}  // namespace

IBeep& SystemBeep() {
    static CTerminalBeep beep;
    return beep;
}

}  // namespace torvik
