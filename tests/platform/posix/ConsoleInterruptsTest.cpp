// The console's interrupts on POSIX: a signal becomes a call on the watch's
// thread instead of the end of the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/ConsoleInterrupts.h"
#include "platform/posix/StateDirectory.h"

namespace torvik::test {
namespace {

TEST(ConsoleInterruptsTest, ASignalBecomesACallOnAnotherThread) {
    // Each of the three signals must come through as its own ConsoleInterrupt kind, and every
    // round builds a fresh watch.
    for (const auto& [signal, kind] :
         {std::pair{SIGTERM, ConsoleInterrupt::Terminate}, std::pair{SIGHUP, ConsoleInterrupt::Hangup},
          std::pair{SIGINT, ConsoleInterrupt::Interrupt}}) {
        std::mutex mutex;
        std::condition_variable called;
        std::optional<ConsoleInterrupt> received;
        std::thread::id thread;
        {
            const CConsoleInterrupts watch(
                [&](ConsoleInterrupt k) {
                    std::lock_guard lock(mutex);
                    received = k;
                    thread = std::this_thread::get_id();
                    called.notify_all();
                },
                InterruptExitStatus{});
            ASSERT_TRUE(watch.Watching());
            // raise delivers the signal to this thread; the test passes only if the program keeps
            // running and the callback runs on another thread.
            ASSERT_EQ(::raise(signal), 0);
            std::unique_lock lock(mutex);
            // The predicate catches a notify that came before the wait began; after 10 seconds
            // without a call the test fails.
            ASSERT_TRUE(called.wait_for(lock, std::chrono::seconds(10), [&] { return received.has_value(); }));
        }
        // The watch has been destroyed by this point, and received was set while it still existed.
        EXPECT_EQ(received, kind);
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

TEST(StateDirectoryTest, XdgStateHomeElseTheHomesStateFolder) {
    // The first argument counts only when it is an absolute path, as row 222 shows, and
    // TorvikUpdateTool/ is appended to it; otherwise the home's .local/state is used, and nothing
    // at all when both are empty.
    EXPECT_EQ(PickStateDirectory("/var/state", "/home/u"), "/var/state/TorvikUpdateTool/");
    EXPECT_EQ(PickStateDirectory("", "/home/u"), "/home/u/.local/state/TorvikUpdateTool/");
    EXPECT_EQ(PickStateDirectory("relative", "/home/u"), "/home/u/.local/state/TorvikUpdateTool/");
    EXPECT_EQ(PickStateDirectory("", ""), "");
}

}  // namespace
}  // namespace torvik::test
