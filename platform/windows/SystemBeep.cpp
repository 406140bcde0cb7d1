/*
 * Plays tones through the system's Beep for IBeep callers, using one shared instance made on first
 * use.
 */
#include <windows.h>

#include "platform/Beep.h"

namespace torvik {
namespace {

class CWindowsBeep final : public IBeep {
public:
    void Beep(std::uint32_t frequencyHz, std::uint32_t durationMs) override { ::Beep(frequencyHz, durationMs); }
};

}  // namespace

IBeep& SystemBeep() {
    static CWindowsBeep beep;
    return beep;
}

}  // namespace torvik
