/*
 * Serves IHighResCounter from one shared instance backed by the performance counter; Frequency
 * gives its ticks per second.
 */
#include <windows.h>

#include "platform/HighResCounter.h"

namespace torvik {
namespace {

class CPerformanceCounter final : public IHighResCounter {
public:
    std::uint64_t Frequency() override {
        LARGE_INTEGER frequency{};
        ::QueryPerformanceFrequency(&frequency);
        return static_cast<std::uint64_t>(frequency.QuadPart);
    }
    // Setting the low bit raises an even reading by one tick, such as 1000 to 1001, so readings
    // still never go backwards.
    std::uint64_t Now() override {
        LARGE_INTEGER counter{};
        ::QueryPerformanceCounter(&counter);
        // Never 0: the trace reads 0 as "no line written yet".
        return static_cast<std::uint64_t>(counter.QuadPart) | 1ULL;
    }
};

}  // namespace

IHighResCounter& SystemHighResCounter() {
    static CPerformanceCounter counter;
    return counter;
}

}  // namespace torvik
