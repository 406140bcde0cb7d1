/*
 * Adds up clock time only while exchanges are pending, and stops them all through one stop source
 * once the total reaches the limit or the console interrupt fires. The waiting callbacks, Expired
 * and the watcher thread all update the tally under one mutex. The watcher checks every 20 ms and
 * ends after it stops the exchanges or when the deadline is destroyed.
 */
#include "app/cli/ServerDeadline.h"

#include <chrono>
#include <functional>

namespace torvik::cli {
namespace {

// How often the watcher looks at the clock: a virtual clock moves without telling anyone.
constexpr auto kLookEvery = std::chrono::milliseconds(20);

}  // namespace

CServerDeadline::CServerDeadline(IClock& clock, std::optional<std::uint32_t> limitMs, std::stop_token interrupt)
    : clock_(clock),
      limitMs_(limitMs),
      forward_(std::move(interrupt), std::function<void()>([this] { source_.request_stop(); })) {
    if (limitMs_) watcher_ = std::thread([this] { Watch(); });
}

CServerDeadline::~CServerDeadline() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
}

void CServerDeadline::Apply(ServerSettings& settings) {
    settings.stop = source_.get_token();
    settings.onWaiting = [this](bool waiting) { Waiting(waiting); };
}

bool CServerDeadline::Expired() {
    bool reached = false;
    {
        std::lock_guard lock(mutex_);
        reached = Reached();
    }
    if (reached) source_.request_stop();
    return reached;
}

bool CServerDeadline::Reached() {
    if (expired_ || !limitMs_) return expired_;
    const std::uint32_t now = clock_.TickCount();
    // Time counts only while exchanges_ is positive: with one exchange from 0 to 300 ms and none
    // from 300 to 500 ms, 300 ms are counted.
    if (exchanges_ > 0) waitedMs_ += TicksSince(lastTick_, now);
    lastTick_ = now;
    expired_ = waitedMs_ >= *limitMs_;
    return expired_;
}

void CServerDeadline::Waiting(bool waiting) {
    std::lock_guard lock(mutex_);
    // The elapsed time is settled before the count changes, so that it is charged under the count
    // that held while it passed.
    Reached();  // the time up to now counted as it was spent
    exchanges_ += waiting ? 1 : -1;
}

void CServerDeadline::Watch() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        if (Reached()) {
            lock.unlock();
            source_.request_stop();
            return;
        }
        wake_.wait_for(lock, kLookEvery);
    }
}

}  // namespace torvik::cli
