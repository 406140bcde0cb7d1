// The owning handle: every handle it is given is closed exactly once.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/UniqueHandle.h"

namespace torvik::test {
namespace {

// Handles are numbers; closing one records it.
std::vector<int> closed;

struct CountingTraits {
    using Native = int;
    static constexpr Native Invalid() noexcept { return -1; }
    static void Close(Native handle) noexcept { closed.push_back(handle); }
};
using Handle = CUniqueHandle<CountingTraits>;

class UniqueHandleTest : public ::testing::Test {
protected:
    void SetUp() override { closed.clear(); }
};

TEST_F(UniqueHandleTest, ClosesOnceWhateverPathTheHandleTakes) {
    {
        Handle a(3);
        Handle b(std::move(a));  // moved: only b closes 3
        EXPECT_FALSE(a.valid());
        Handle c(4);
        c = std::move(b);  // 4 closed now, 3 later by c
        EXPECT_EQ(closed, std::vector<int>{4});
        Handle d(5);
        EXPECT_EQ(d.release(), 5);  // given up: never closed
        Handle e(6);
        e.reset(7);  // 6 closed now
        e.reset();   // 7 closed now
        EXPECT_FALSE(e.valid());
        Handle none;
    }
    EXPECT_EQ(closed, (std::vector<int>{4, 6, 7, 3}));
}

TEST_F(UniqueHandleTest, HandleZeroIsAHandle) {
    {
        Handle zero(0);
        EXPECT_TRUE(zero.valid());
    }
    EXPECT_EQ(closed, std::vector<int>{0});
}

}  // namespace
}  // namespace torvik::test
