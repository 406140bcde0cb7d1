// The server's log never makes a writer wait for the sink.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "update_server/RequestLog.h"

namespace torvik::test {
namespace {

// A sink that blocks until released, as a pipe nobody reads does.
class CGatedSink {
public:
    void operator()(std::span<const std::string> lines) {
        std::unique_lock lock(mutex_);
        entered_ = true;
        open_.notify_all();
        open_.wait(lock, [&] { return released_; });
        lines_.insert(lines_.end(), lines.begin(), lines.end());
    }
    // Waits until the writer is blocked in the sink.
    bool WaitEntered() {
        std::unique_lock lock(mutex_);
        return open_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        open_.notify_all();
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::condition_variable open_;
    bool entered_ = false;
    bool released_ = false;
    std::vector<std::string> lines_;
};

TEST(RequestLog, ABlockedSinkDropsAndCountsLinesInsteadOfBlockingWriters) {
    CGatedSink sink;
    CRequestLog log([&](std::span<const std::string> lines) { sink(lines); }, 4);
    // The writer thread takes one line and blocks in the sink; four more wait
    // in the queue; the rest find it full.
    log.Write("line 0");
    ASSERT_TRUE(sink.WaitEntered());
    for (int i = 1; i < 20; ++i) log.Write("line " + std::to_string(i));
    EXPECT_FALSE(log.Flush(std::chrono::milliseconds(50)));
    const std::uint64_t dropped = log.Dropped();
    EXPECT_EQ(dropped, 15u);

    sink.Release();
    // Only once the queue has drained may "after" be sure of a place in it.
    ASSERT_TRUE(log.Flush());
    log.Write("after");
    ASSERT_TRUE(log.Flush());
    const auto lines = sink.Lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines.front(), "line 0");
    // The count of what was lost comes before the first line written after it.
    const std::string report = "log: " + std::to_string(dropped) + " lines dropped (log output too slow)";
    ASSERT_EQ(lines[lines.size() - 2], report);
    EXPECT_EQ(lines.back(), "after");
    EXPECT_EQ(lines.size(), 20 - dropped + 2);
}

TEST(RequestLog, KeepsTheOrderOfLinesFromManyThreads) {
    std::vector<std::string> got;
    {
        CRequestLog log([&](std::span<const std::string> lines) { got.insert(got.end(), lines.begin(), lines.end()); },
                        100000);
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([&log, t] {
                for (int i = 0; i < 1000; ++i) log.Write(std::to_string(t) + ":" + std::to_string(i));
            });
        for (auto& w : writers) w.join();
        ASSERT_TRUE(log.Flush());
        EXPECT_EQ(log.Dropped(), 0u);
    }
    ASSERT_EQ(got.size(), 4000u);
    int next[4] = {0, 0, 0, 0};
    for (const auto& line : got) {
        const int t = line[0] - '0';
        ASSERT_EQ(line.substr(2), std::to_string(next[t])) << "thread " << t;
        ++next[t];
    }
}

// A busy server pays one sink call (one write) for many lines, and a quiet
// one still sees each line soon, without anyone flushing.
TEST(RequestLog, GathersLinesIntoOneSinkCallYetDeliversWithoutAFlush) {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::vector<std::string>> calls;
    auto sink = [&](std::span<const std::string> lines) {
        std::lock_guard lock(mutex);
        calls.emplace_back(lines.begin(), lines.end());
        arrived.notify_all();
    };
    {
        CRequestLog log(sink, 4096, std::chrono::hours(1));
        // Spaced out, as requests come: a writer that took each line as it
        // came would make a call per line.
        for (int i = 0; i < 20; ++i) {
            log.Write("line " + std::to_string(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(log.Flush());
        std::lock_guard lock(mutex);
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls[0].size(), 20u);
        EXPECT_EQ(calls[0].back(), "line 19");
    }
    calls.clear();
    CRequestLog log(sink, 4096, std::chrono::milliseconds(20));
    log.Write("alone");
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return !calls.empty(); }));
    EXPECT_EQ(calls[0], std::vector<std::string>{"alone"});
}

}  // namespace
}  // namespace torvik::test
