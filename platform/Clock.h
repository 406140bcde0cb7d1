#pragma once
#include <atomic>
#include <cstdint>

namespace torvik {

// Millisecond tick count that wraps at 32 bits, and a sleep. Every wait in the
// program goes through one of these so tests can run minutes in microseconds.
class IClock {
public:
    virtual ~IClock() = default;
    virtual std::uint32_t TickCount() = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
};

// The monotonic clock of the machine: TickCount() in milliseconds, Sleep()
// blocks the calling thread for at least the time given.
IClock& SystemClock();

// A clock whose sleeps advance time at once. Safe to share between threads.
class CVirtualClock final : public IClock {
public:
    explicit CVirtualClock(std::uint32_t startTick = 1000) : now_(startTick) {}
    std::uint32_t TickCount() override { return now_.load(); }
    void Sleep(std::uint32_t milliseconds) override { Advance(milliseconds); }
    void Advance(std::uint32_t milliseconds) { now_.fetch_add(milliseconds); }
    void SetTick(std::uint32_t tick) { now_.store(tick); }

private:
    std::atomic<std::uint32_t> now_;
};

// Unsigned 32-bit difference of two tick readings, safe across a wrap.
inline std::uint32_t TicksSince(std::uint32_t start, std::uint32_t now) { return now - start; }

}  // namespace torvik
