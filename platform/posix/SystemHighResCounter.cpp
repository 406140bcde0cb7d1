#include <chrono>

#include "platform/HighResCounter.h"

namespace torvik {
namespace {

class CSteadyCounter final : public IHighResCounter {
public:
    std::uint64_t Frequency() override { return 1'000'000'000ULL; }
    std::uint64_t Now() override {
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
        // Never 0: the trace reads 0 as "no line written yet".
        return static_cast<std::uint64_t>(ns.count()) | 1ULL;
    }
};

}  // namespace

IHighResCounter& SystemHighResCounter() {
    static CSteadyCounter counter;
    return counter;
}

}  // namespace torvik
