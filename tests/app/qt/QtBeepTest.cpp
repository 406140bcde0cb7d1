// The beep waits for its duration on the caller's clock, from any thread,
// and never holds the caller on the GUI thread.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "app/qt/QtBeep.h"
#include "platform/Clock.h"

namespace torvik::test {
namespace {

bool NoSoundOutput(std::uint32_t, std::uint32_t) { return false; }

TEST(QtBeepTest, WaitsForTheDurationInVirtualTimeFromAWorker) {
    CVirtualClock clock(0);
    CQtBeep beep(clock, NoSoundOutput);
    std::atomic<bool> done{false};
    // The GUI thread stays busy elsewhere: a beep that waited on it would not
    // come back before the check below.
    std::thread worker([&] {
        beep.Beep(600, 200);
        clock.Sleep(200);
        beep.Beep(600, 200);
        done.store(true);
    });
    worker.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(clock.TickCount(), 600u);
    QTest::qWait(10);  // lets the queued bells ring
}

TEST(QtBeepTest, RingsDirectlyOnTheGuiThread) {
    CVirtualClock clock(0);
    CQtBeep beep(clock, NoSoundOutput);
    beep.Beep(600, 200);
    EXPECT_EQ(clock.TickCount(), 200u);
}

TEST(QtBeepTest, ASoundOutputPlaysTheToneInsteadOfTheBell) {
    CVirtualClock clock(0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tones;
    CQtBeep beep(clock, [&](std::uint32_t hz, std::uint32_t ms) {
        tones.emplace_back(hz, ms);
        return true;  // the tone itself took the time
    });
    beep.Beep(600, 200);
    EXPECT_EQ(tones, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{600, 200}}));
    EXPECT_EQ(clock.TickCount(), 0u);
}

}  // namespace
}  // namespace torvik::test
