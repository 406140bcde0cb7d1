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

// steady_clock in nanoseconds.
IHighResCounter& SystemHighResCounter();

}  // namespace torvik
