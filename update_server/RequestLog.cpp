#include "update_server/RequestLog.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace torvik {

struct CRequestLog::State {
    Sink sink;
    std::size_t capacity = 0;
    std::chrono::milliseconds gather{0};
    std::mutex mutex;
    std::condition_variable wake;                             // the writer: lines, hurry or stop
    std::condition_variable drained;                          // Flush and the destructor
    std::deque<std::pair<std::uint64_t, std::string>> queue;  // lines with their number
    // Lines dropped after the line of the given number, to be reported there.
    std::deque<std::pair<std::uint64_t, std::uint64_t>> drops;
    std::uint64_t written = 0;  // lines handed in (queued or dropped)
    std::uint64_t done = 0;     // lines through the sink or dropped
    std::uint64_t dropped = 0;
    bool hurry = false;  // someone waits in Flush: no gathering
    bool stop = false;

    std::size_t HurryAt() const { return capacity / 2 + 1; }

    void Run() {
        std::vector<std::string> batch;
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stop || !queue.empty(); });
            if (queue.empty()) return;  // stopping and nothing left
            // More lines come while we wait: they go out in the same call.
            wake.wait_for(lock, gather, [&] { return stop || hurry || queue.size() >= HurryAt(); });
            hurry = false;
            batch.clear();
            std::uint64_t lines = 0;
            for (auto& [number, line] : queue) {
                batch.push_back(std::move(line));
                ++lines;
                while (!drops.empty() && drops.front().first == number) {
                    batch.push_back("log: " + std::to_string(drops.front().second) +
                                    " lines dropped (log output too slow)");
                    drops.pop_front();
                }
            }
            queue.clear();
            lock.unlock();
            sink(batch);
            lock.lock();
            done += lines;
            drained.notify_all();
        }
    }
};

CRequestLog::CRequestLog(Sink sink, std::size_t capacity, std::chrono::milliseconds gather)
    : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
    state_->capacity = capacity == 0 ? 1 : capacity;
    state_->gather = gather;
    if (!state_->sink) return;
    // The thread owns the state too, so it may outlive this object.
    std::thread([state = state_] { state->Run(); }).detach();
}

CRequestLog::~CRequestLog() {
    if (!state_->sink) return;
    Flush(drainLimit);
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
    state_->wake.notify_all();
}

void CRequestLog::Write(std::string line) {
    if (!state_->sink) return;
    std::lock_guard lock(state_->mutex);
    auto& s = *state_;
    ++s.written;
    if (s.queue.size() >= s.capacity) {
        // Reported after the last line that made it into the queue.
        const std::uint64_t after = s.queue.back().first;
        if (!s.drops.empty() && s.drops.back().first == after)
            ++s.drops.back().second;
        else
            s.drops.emplace_back(after, 1);
        ++s.dropped;
        ++s.done;
        return;
    }
    s.queue.emplace_back(s.written, std::move(line));
    // The writer waits for a first line, or gathers until the queue is half
    // full: only those two need waking, not every line.
    if (s.queue.size() == 1 || s.queue.size() == s.HurryAt()) s.wake.notify_one();
}

bool CRequestLog::Flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    const std::uint64_t target = state_->written;
    if (state_->done < target) {
        state_->hurry = true;
        state_->wake.notify_all();
    }
    return state_->drained.wait_for(lock, limit, [&] { return state_->done >= target; });
}

std::uint64_t CRequestLog::Dropped() const {
    std::lock_guard lock(state_->mutex);
    return state_->dropped;
}

}  // namespace torvik
