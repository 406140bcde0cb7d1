/*
 * Checks that two keys from NewRandomKey differ from each other and from a default-constructed
 * RandomKey.
 */
#include <gtest/gtest.h>

#include "platform/RandomKey.h"

namespace torvik::test {
namespace {

TEST(RandomKeyTest, EveryKeyIsNew) {
    const RandomKey a = NewRandomKey();
    const RandomKey b = NewRandomKey();
    EXPECT_NE(a, b);
    EXPECT_NE(a, RandomKey{});
}

}  // namespace
}  // namespace torvik::test
