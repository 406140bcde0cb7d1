// The short scheduler slice a GUI thread asks for, as the kernel reports it.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/WakeLatency.h"

namespace torvik::test {
namespace {

// The calling thread's slice in nanoseconds; nothing where the kernel does
// not report one (before per-thread slices, or no scheduler statistics).
std::optional<unsigned long long> OwnSlice() {
    std::ifstream in("/proc/thread-self/sched");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("se.slice", 0) != 0) continue;
        const auto colon = line.find(':');
        if (colon != std::string::npos) return std::stoull(line.substr(colon + 1));
    }
    return std::nullopt;
}

TEST(WakeLatency, TheThreadGetsTheShortSliceAndCanGiveItBack) {
    std::thread([] {
        const std::optional<unsigned long long> usual = OwnSlice();
        if (!SetShortWakeLatency() || !usual) GTEST_SKIP() << "this kernel takes no per-thread slice";
        EXPECT_EQ(OwnSlice(), 100'000u);
        ASSERT_TRUE(SetShortWakeLatency(false));
        EXPECT_EQ(OwnSlice(), usual);
    }).join();
}

TEST(WakeLatency, OnlyTheCallingThreadIsChanged) {
    const std::optional<unsigned long long> before = OwnSlice();
    std::thread([] { SetShortWakeLatency(); }).join();
    EXPECT_EQ(OwnSlice(), before);
}

}  // namespace
}  // namespace torvik::test
