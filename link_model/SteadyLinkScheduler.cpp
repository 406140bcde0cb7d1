/*
 * Counts link time from this scheduler's construction on the steady clock; each CallAt becomes a
 * one-shot timer on the given io_context, firing at start_ plus `at`.
 */
#include "link_model/SteadyLinkScheduler.h"

#include <memory>
#include <utility>

namespace torvik {

ILinkScheduler::Duration CSteadyLinkScheduler::Now() {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start_);
}

void CSteadyLinkScheduler::CallAt(Duration at, std::function<void()> due) {
    auto timer = std::make_shared<asio::steady_timer>(io_, start_ + at);
    // The handler holds the timer, keeping it alive until the wait ends. A cancelled wait skips
    // `due`.
    timer->async_wait([timer, due = std::move(due)](asio::error_code error) {
        if (!error) due();
    });
}

}  // namespace torvik
