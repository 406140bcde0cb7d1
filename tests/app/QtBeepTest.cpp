// The beep waits for its duration on the caller's clock, from any thread,
// and never holds the caller on the GUI thread.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <thread>

#include "app/QtBeep.h"
#include "platform/Clock.h"

namespace torvik::test {
namespace {

TEST(QtBeepTest, WaitsForTheDurationInVirtualTimeFromAWorker) {
    VirtualClock clock(0);
    CQtBeep beep(clock);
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
    VirtualClock clock(0);
    CQtBeep beep(clock);
    beep.Beep(600, 200);
    EXPECT_EQ(clock.TickCount(), 200u);
}

}  // namespace
}  // namespace torvik::test
