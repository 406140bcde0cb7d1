// The benchmarks' "RATE,DELAY" and the report line of a link.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "link_model/LinkSettingsText.h"

namespace torvik::test {
namespace {

TEST(LinkSettingsText, ReadsRateAndDelay) {
    const struct {
        const char* text;
        std::uint64_t bitsPerSecond;
        long long delayMs;
    } good[] = {
        {"1M,100", 1'000'000, 100}, {"256k,300", 256'000, 300},   {"0,50", 0, 50},
        {"9600,0", 9'600, 0},       {"10G,1", 10'000'000'000, 1},
    };
    // Each good text gives the same delay to both connecting and replying, and no cuts.
    for (const auto& c : good) {
        SCOPED_TRACE(c.text);
        // For example, "256k,300" gives 256000 bit/s and 300 ms.
        const auto settings = ParseLinkSettings(c.text);
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->bitsPerSecond, c.bitsPerSecond);
        EXPECT_EQ(settings->connectDelay.count(), c.delayMs);
        EXPECT_EQ(settings->replyDelay.count(), c.delayMs);
        EXPECT_TRUE(settings->cuts.empty());
    }
    // Units are k, M and G only, numbers whole, the rate at most 10 Gbit/s.
    const char* bad[] = {"",
                         "1M",
                         "1M,",
                         ",100",
                         "1m,100",
                         "1.5M,100",
                         "-1,100",
                         "1M,-5",
                         "1M,1.5",
                         "11G,1",
                         "1M,100,3",
                         "1M ,100",
                         "M,100",
                         "1K,100",
                         "18446744073709551616,1",
                         "1M,99999999999999999999"};
    // Refused: a missing field, a lower-case "m" or an upper-case "K", fractions, negative
    // numbers, spaces, a third field, numbers beyond 64 bits, and a rate above 10 Gbit/s.
    for (const char* text : bad) EXPECT_FALSE(ParseLinkSettings(text)) << text;
}

TEST(LinkSettingsText, NamesRateAndDelays) {
    LinkSettings settings;
    settings.bitsPerSecond = 1'000'000;
    settings.connectDelay = std::chrono::milliseconds(100);
    settings.replyDelay = std::chrono::milliseconds(100);
    // Equal delays are joined into one phrase; different ones are named separately.
    EXPECT_EQ(LinkSettingsText(settings), "1 Mbit/s, +100 ms per connection and per reply");
    settings.bitsPerSecond = 256'000;
    settings.replyDelay = std::chrono::milliseconds(300);
    EXPECT_EQ(LinkSettingsText(settings), "256 kbit/s, +100 ms per connection, +300 ms per reply");
    settings.bitsPerSecond = 1'500;
    // Only the start of the text is checked: 1500 bit/s is not a whole number of kbit/s and is
    // shown in bit/s, and a rate of 0 is shown as no limit.
    EXPECT_EQ(LinkSettingsText(settings).substr(0, 10), "1500 bit/s");
    settings.bitsPerSecond = 0;
    EXPECT_EQ(LinkSettingsText(settings).substr(0, 13), "no rate limit");
}

}  // namespace
}  // namespace torvik::test
