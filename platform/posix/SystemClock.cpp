/*
 * Provides the process-wide IClock, built on the steady clock so that its ticks do not jump when
 * the wall clock is changed.
 */
#include <chrono>
#include <thread>

#include "platform/Clock.h"

namespace torvik {
namespace {

class CMonotonicClock final : public IClock {
public:
    std::uint32_t TickCount() override {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
        // Milliseconds since the steady clock's epoch are truncated to 32 bits, so the tick count
        // wraps every 2^32 ms, about 49.7 days.
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
    }
    void Sleep(std::uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

}  // namespace

IClock& SystemClock() {
    static CMonotonicClock clock;
    return clock;
}

}  // namespace torvik
