// The model of Windows' sleeps the Windows backend's tests and benchmark run on.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Clock.h"
#include "simulator/TimerTickClock.h"

namespace torvik::test {
namespace {

TEST(TimerTickClock, SleepsEndOnTheTickAfterTheirTime) {
    struct Case {
        const char* name;
        unsigned fineRequests;
        std::vector<std::uint32_t> sleeps;
        std::vector<std::uint32_t> endsAt;  // virtual ms since the clock was made
    };
    const std::vector<Case> cases = {
        // A poll loop of 1 ms sleeps loses a whole 15.625 ms tick each time.
        {"coarse 1 ms sleeps", 0, {1, 1, 1, 1}, {16, 32, 47, 63}},
        {"coarse longer sleep", 0, {20, 1}, {32, 47}},
        {"coarse sleep ending on a tick", 0, {15, 1}, {16, 32}},
        {"fine 1 ms sleeps", 1, {1, 1, 1}, {2, 4, 6}},
        {"fine longer sleep", 1, {5, 20}, {6, 27}},
        {"nested fine requests", 2, {1}, {2}},
    };
    for (const Case& c : cases) {
        CVirtualClock inner(5000);
        CTimerTickClock ticks(inner);
        for (unsigned i = 0; i < c.fineRequests; ++i) ticks.RequestFine();
        std::vector<std::uint32_t> ends;
        for (const std::uint32_t ms : c.sleeps) {
            ticks.Sleep(ms);
            ends.push_back(ticks.TickCount() - 5000);
        }
        EXPECT_EQ(ends, c.endsAt) << c.name;
    }
}

TEST(TimerTickClock, FineTicksLastUntilTheLastRequestIsReleased) {
    CVirtualClock inner(0);
    CTimerTickClock ticks(inner);
    ticks.RequestFine();
    ticks.RequestFine();
    ticks.ReleaseFine();
    EXPECT_EQ(ticks.FineRequests(), 1u);
    ticks.Sleep(1);
    EXPECT_EQ(inner.TickCount(), 2u) << "one request still held";
    ticks.ReleaseFine();
    ticks.ReleaseFine();  // one too many: ignored
    EXPECT_EQ(ticks.FineRequests(), 0u);
    ticks.Sleep(1);
    EXPECT_EQ(inner.TickCount(), 16u);
    ticks.RequestFine();
    EXPECT_EQ(ticks.FineRequests(), 1u) << "an extra release did not swallow a later request";
}

}  // namespace
}  // namespace torvik::test
