#pragma once
#include <chrono>
#include <functional>

namespace torvik {

// The time a link model paces by: the time now, and calls at later times.
class ILinkScheduler {
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~ILinkScheduler() = default;
    // Time since the scheduler began; never goes back.
    virtual Duration Now() = 0;
    // Calls `due` once when Now() has reached `at` (soon when it has
    // already), on a thread of the scheduler's choosing.
    virtual void CallAt(Duration at, std::function<void()> due) = 0;
};

}  // namespace torvik
