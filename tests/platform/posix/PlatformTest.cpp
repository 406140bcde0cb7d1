/*
 * Tests the POSIX platform layer: a virtual clock whose sleeps only move a counter, the system
 * clock, code-page conversion driven by the C locale or by an override, the host name as UTF-16LE,
 * the program and output directories, tone samples and local time. Wire code page and program
 * directory overrides are process-wide, so each test that sets one clears it before it ends. These
 * tests use EXPECT rather than ASSERT around an override, so the clearing line still runs after a
 * failed check. CodepageTest puts the "C" locale back after every test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/Codepage.h"
#include "platform/ComputerName.h"
#include "platform/LocalTime.h"
#include "platform/ProgramDirectory.h"
#include "platform/Tone.h"

namespace torvik::test {
namespace {

TEST(VirtualClockTest, SleepsAdvanceAtOnceAndDifferencesSurviveTheWrap) {
    // 0xFFFFF000 is 2^32 − 4096, so the 20000-tick sleep wraps the counter round to 15904.
    CVirtualClock clock(0xFFFFF000u);
    const std::uint32_t start = clock.TickCount();
    clock.Sleep(20000);  // wraps past 2^32
    EXPECT_LT(clock.TickCount(), start);
    // The check expects TicksSince to subtract modulo 2^32: 15904 − 4294963200 wraps to 20000.
    EXPECT_EQ(TicksSince(start, clock.TickCount()), 20000u);
}

// Two threads × 1000 sleeps × 5 ticks must give exactly 10000, so a sleep that loses its update to
// a race fails the test.
TEST(VirtualClockTest, SleepsFromSeveralThreadsAllCount) {
    CVirtualClock clock(0);
    std::thread a([&] {
        for (int i = 0; i < 1000; ++i) clock.Sleep(5);
    });
    std::thread b([&] {
        for (int i = 0; i < 1000; ++i) clock.Sleep(5);
    });
    a.join();
    b.join();
    EXPECT_EQ(clock.TickCount(), 10000u);
}

TEST(SystemClockTest, TicksMoveForwardAcrossASleep) {
    const std::uint32_t start = SystemClock().TickCount();
    SystemClock().Sleep(20);
    // This is only a lower bound, because a loaded machine may sleep for longer.
    EXPECT_GE(TicksSince(start, SystemClock().TickCount()), 20u);
}

class CodepageTest : public ::testing::Test {
protected:
    // setlocale changes the whole process, so each test leaves the "C" locale for the tests after
    // it.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(CodepageTest, Utf8LocaleRoundTripsChinese) {
    // The test is skipped, not failed, on a system that has no C.UTF-8 locale.
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    const std::u16string wide = u"固件版本 V1.2";
    const std::string bytes = WideToAnsi(wide);
    EXPECT_EQ(bytes, "\xE5\x9B\xBA\xE4\xBB\xB6\xE7\x89\x88\xE6\x9C\xAC V1.2");
    EXPECT_EQ(AnsiToWide(bytes), wide);
}

TEST_F(CodepageTest, AsciiLocaleMarksWhatItCannotExpress) {
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(AnsiToWide("SN123"), u"SN123");
    // The literal is split and given an explicit length of 3 so that "\xFF" does not take the
    // following "B" as another hex digit.
    EXPECT_EQ(AnsiToWide(std::string("A\xFF"
                                     "B",
                                     3)),
              u"A?B");
    // In the C locale, any byte or character outside ASCII becomes exactly one '?'.
    EXPECT_EQ(WideToAnsi(u"V1固"), "V1?");
    EXPECT_EQ(AnsiToWide(""), u"");
}

// iconv's GBK: a byte that starts no character, or a lead byte without its
// second byte, is one '?' and the next byte is read on its own.
TEST_F(CodepageTest, GbkBuildMarksEachUnreadableByteAndKeepsTheRest) {
    OverrideWireCodepage(WireCodepage{936, "CP936"});
    // The literal is split for the same reason as above: "\xFFB" would be read as a single escape.
    EXPECT_EQ(AnsiToWide("A\xFF"
                         "B"),
              u"A?B");
    EXPECT_EQ(AnsiToWide("\xB9 Z"), u"? Z");
    EXPECT_EQ(AnsiToWide("\xB9\xCC\xFF\xB9\xCC"), u"固?固");
    OverrideWireCodepage(std::nullopt);
}

TEST(ComputerNameTest, IsTheHostNameInUtf16LittleEndian) {
    char name[HOST_NAME_MAX + 1] = {};
    // gethostname need not null-terminate a name it truncates, so it gets one byte less than the
    // zeroed buffer and a terminator always remains.
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    const std::string host(name);
    const auto bytes = ComputerNameUtf16Le();
    // This assumes an ASCII host name, which gives two bytes per character: the character, then
    // zero.
    ASSERT_EQ(bytes.size(), host.size() * 2);
    for (std::size_t i = 0; i < host.size(); ++i) {
        EXPECT_EQ(bytes[2 * i], static_cast<std::uint8_t>(host[i]));
        EXPECT_EQ(bytes[2 * i + 1], 0);
    }
}

TEST(ProgramDirectoryTest, HoldsThisExecutableAndCanBeMoved) {
    const std::string dir = ProgramDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    // The test executable is named platform_tests, so its presence proves the directory is this
    // program's.
    EXPECT_TRUE(std::filesystem::exists(dir + "platform_tests"));

    OverrideProgramDirectory("/tmp/elsewhere/");
    EXPECT_EQ(ProgramDirectory(), "/tmp/elsewhere/");
    // An empty override brings back the directory the program found for itself.
    OverrideProgramDirectory({});
    EXPECT_EQ(ProgramDirectory(), dir);
}

TEST(ProgramDirectoryTest, FallsBackToTheUserDataDirectoryWhenTheProgramsIsReadOnly) {
    struct Case {
        bool writable;
        const char* dataHome;
        const char* home;
        const char* expected;
    };
    // The rows show the order of choice: the program directory if it is writable, else an absolute
    // data home, else home plus .local/share, else an empty string.
    const Case cases[] = {
        {true, "/data", "/home/u", "/usr/bin/"},
        {false, "/data", "/home/u", "/data/TorvikUpdateTool/"},
        {false, "", "/home/u", "/home/u/.local/share/TorvikUpdateTool/"},
        {false, "relative", "/home/u", "/home/u/.local/share/TorvikUpdateTool/"},  // not absolute: ignored
        {false, "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PickOutputDirectory("/usr/bin/", c.writable, c.dataHome, c.home), c.expected)
            << c.writable << " " << c.dataHome << " " << c.home;
    }
}

TEST(ToneTest, SamplesAreASineOfTheFrequencyFadedAtBothEnds) {
    constexpr std::uint32_t kRate = 44100;
    // 200 ms at 44100 Hz is 8820 samples, which is kRate / 5.
    const auto samples = ToneSamples(600, 200, kRate);
    ASSERT_EQ(samples.size(), kRate / 5);
    EXPECT_EQ(samples.front(), 0);
    EXPECT_LE(std::abs(samples.back()), 200);  // faded out: no click at the end
    int crossings = 0;
    int peak = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
        peak = std::max(peak, std::abs(int{samples[i]}));
    }
    EXPECT_NEAR(crossings, 2 * 600 / 5, 2);  // 120 half-waves in 200 ms
    EXPECT_GT(peak, 10000);
    // The peak must stay below 32767, the largest 16-bit sample, so the tone never clips.
    EXPECT_LT(peak, 32767);
    // A duration of zero gives no samples at all.
    EXPECT_TRUE(ToneSamples(600, 0, kRate).empty());
}

TEST(LocalTimeTest, FormatsWithStrftimePatterns) {
    const std::string stamp = FormatCurrentLocalTime("%Y_%m_%d_%H_%M_%S");
    // The pattern makes a four-digit year and five two-digit fields, each after an underscore: 4 +
    // 5 × 3 = 19 characters.
    ASSERT_EQ(stamp.size(), 19u);
    const LocalDateTime now = CurrentLocalTime();
    // The stamp and the time are read separately, so only the year is compared; the later fields
    // can change between the two reads.
    EXPECT_EQ(stamp.substr(0, 4), std::to_string(now.year));
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LT(now.millisecond, 1000);
}

}  // namespace
}  // namespace torvik::test
