#pragma once
#include <cstddef>
#include <mutex>

namespace torvik {

// The granularity of the system's sleeps. Windows ends a sleep on its timer
// tick, 15.6 ms apart unless a program asks for finer ticks; finer ticks cost
// the whole machine power, so a program asks only while it needs them.
class ITimerResolution {
public:
    virtual ~ITimerResolution() = default;
    // Sleeps end within about 1 ms until the matching ReleaseFine. Requests
    // nest; each one is released once.
    virtual void RequestFine() = 0;
    virtual void ReleaseFine() = 0;
};

// Holds one fine-resolution request while at least one device handle is
// open, so a poll of the receive queue sleeps 1 ms rather than a whole tick
// while a task talks to the interface, and never longer. Thread-safe; a
// request still held is released on destruction.
class CFineResolutionWhileOpen {
public:
    explicit CFineResolutionWhileOpen(ITimerResolution& resolution) : resolution_(resolution) {}
    ~CFineResolutionWhileOpen();
    CFineResolutionWhileOpen(const CFineResolutionWhileOpen&) = delete;
    CFineResolutionWhileOpen& operator=(const CFineResolutionWhileOpen&) = delete;

    void Opened();
    // A close without a matching open is ignored.
    void Closed();

private:
    ITimerResolution& resolution_;
    std::mutex mutex_;
    std::size_t open_ = 0;
};

}  // namespace torvik
