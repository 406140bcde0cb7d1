/*
 * Serves IClock from one shared instance: ticks are GetTickCount's milliseconds since start-up,
 * which wrap after about 49.7 days.
 */
#include <windows.h>

#include "platform/Clock.h"

namespace torvik {
namespace {

class CTickCountClock final : public IClock {
public:
    std::uint32_t TickCount() override { return ::GetTickCount(); }
    void Sleep(std::uint32_t milliseconds) override { ::Sleep(milliseconds); }
};

}  // namespace

IClock& SystemClock() {
    static CTickCountClock clock;
    return clock;
}

}  // namespace torvik
