#pragma once
#include <cstdint>

namespace torvik {

// A high-resolution counter: Now() counts Frequency() units per second.
class IHighResCounter {
public:
    virtual ~IHighResCounter() = default;
    virtual std::uint64_t Frequency() = 0;
    virtual std::uint64_t Now() = 0;
};

// The machine's monotonic counter (POSIX: steady_clock in nanoseconds). Now()
// never returns 0 and never goes back.
IHighResCounter& SystemHighResCounter();

}  // namespace torvik
