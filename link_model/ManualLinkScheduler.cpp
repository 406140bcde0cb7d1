#include "link_model/ManualLinkScheduler.h"

#include <algorithm>
#include <utility>

namespace torvik {

ILinkScheduler::Duration CManualLinkScheduler::Now() {
    std::lock_guard lock(mutex_);
    return now_;
}

void CManualLinkScheduler::CallAt(Duration at, std::function<void()> due) {
    std::lock_guard lock(mutex_);
    // A multimap puts an equal time after those already there.
    calls_.emplace(at, std::move(due));
}

void CManualLinkScheduler::Advance(Duration by) {
    std::unique_lock lock(mutex_);
    const Duration until = now_ + by;
    while (!calls_.empty() && calls_.begin()->first <= until) {
        auto first = calls_.begin();
        now_ = std::max(now_, first->first);
        std::function<void()> due = std::move(first->second);
        calls_.erase(first);
        // Unlocked: the call may ask for more calls or read the time.
        lock.unlock();
        due();
        lock.lock();
    }
    now_ = until;
}

std::size_t CManualLinkScheduler::Pending() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

}  // namespace torvik
