// Virtual time: calls made in the order of their times, only when Advance
// reaches them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link_model/ManualLinkScheduler.h"

namespace torvik::test {
namespace {

using std::chrono::milliseconds;

TEST(ManualLinkScheduler, MakesCallsInTimeOrderAsTimeReachesThem) {
    CManualLinkScheduler scheduler;
    std::vector<std::string> made;
    auto call = [&](const char* name) {
        return
            [&, name] { made.push_back(name + std::string("@") + std::to_string(scheduler.Now().count() / 1000000)); };
    };
    scheduler.CallAt(milliseconds(30), call("c"));
    scheduler.CallAt(milliseconds(10), call("a"));
    scheduler.CallAt(milliseconds(30), call("d"));  // after c: asked later
    // A call that asks for another one, due within the same advance.
    scheduler.CallAt(milliseconds(20), [&] {
        call("b")();
        scheduler.CallAt(scheduler.Now() + milliseconds(5), call("b2"));
    });
    scheduler.CallAt(milliseconds(50), call("e"));
    // One already due is kept for the next advance.
    scheduler.CallAt(milliseconds(0), call("z"));

    scheduler.Advance(milliseconds(40));
    EXPECT_EQ(made, (std::vector<std::string>{"z@0", "a@10", "b@20", "b2@25", "c@30", "d@30"}));
    EXPECT_EQ(scheduler.Now(), milliseconds(40));
    EXPECT_EQ(scheduler.Pending(), 1u);

    scheduler.CallAt(milliseconds(10), call("late"));  // in the past: made at the next advance, at the time now
    scheduler.Advance(milliseconds(0));
    EXPECT_EQ(made.back(), "late@40");
    scheduler.Advance(milliseconds(10));
    EXPECT_EQ(made.back(), "e@50");
    EXPECT_EQ(scheduler.Pending(), 0u);
}

}  // namespace
}  // namespace torvik::test
