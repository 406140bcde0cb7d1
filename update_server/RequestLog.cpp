#include "update_server/RequestLog.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace torvik {

struct RequestLog::State {
    Sink sink;
    std::size_t capacity = 0;
    std::mutex mutex;
    std::condition_variable wake;                             // the writer: lines or stop
    std::condition_variable drained;                          // Flush and the destructor
    std::deque<std::pair<std::uint64_t, std::string>> queue;  // lines with their number
    // Lines dropped after the line of the given number, to be reported there.
    std::deque<std::pair<std::uint64_t, std::uint64_t>> drops;
    std::uint64_t written = 0;  // lines handed in (queued or dropped)
    std::uint64_t done = 0;     // lines through the sink or dropped
    std::uint64_t dropped = 0;
    bool stop = false;

    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stop || !queue.empty(); });
            if (queue.empty()) return;  // stopping and nothing left
            auto [number, line] = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            sink(line);
            lock.lock();
            while (!drops.empty() && drops.front().first == number) {
                const std::uint64_t lost = drops.front().second;
                drops.pop_front();
                lock.unlock();
                sink("log: " + std::to_string(lost) + " lines dropped (log output too slow)");
                lock.lock();
            }
            ++done;
            drained.notify_all();
        }
    }
};

RequestLog::RequestLog(Sink sink, std::size_t capacity) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
    state_->capacity = capacity == 0 ? 1 : capacity;
    if (!state_->sink) return;
    // The thread owns the state too, so it may outlive this object.
    std::thread([state = state_] { state->Run(); }).detach();
}

RequestLog::~RequestLog() {
    if (!state_->sink) return;
    Flush(drainLimit);
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
    state_->wake.notify_all();
}

void RequestLog::Write(std::string line) {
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
    s.wake.notify_one();
}

bool RequestLog::Flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    const std::uint64_t target = state_->written;
    return state_->drained.wait_for(lock, limit, [&] { return state_->done >= target; });
}

std::uint64_t RequestLog::Dropped() const {
    std::lock_guard lock(state_->mutex);
    return state_->dropped;
}

}  // namespace torvik
