#pragma once
#include <cstddef>
#include <map>
#include <mutex>

#include "link_model/LinkScheduler.h"

namespace torvik {

// Virtual time for tests: it stands still until Advance moves it on. Safe to
// share between threads.
class CManualLinkScheduler final : public ILinkScheduler {
public:
    Duration Now() override;
    // Kept until Advance reaches `at`, whatever the time now.
    void CallAt(Duration at, std::function<void()> due) override;

    // Moves time on by `by`, making on the calling thread every call due by
    // then (those the calls themselves ask for included) in the order of
    // their times, earlier asks first among equal times, each with Now() at
    // its own time. Returns once they have returned.
    void Advance(Duration by);
    // Calls not made yet.
    std::size_t Pending() const;

private:
    mutable std::mutex mutex_;
    Duration now_{0};
    std::multimap<Duration, std::function<void()>> calls_;
};

}  // namespace torvik
