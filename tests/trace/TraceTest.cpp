/*
 * Tests CTraceLog's line format and write rules in a temporary directory, with a hand-moved
 * microsecond counter and a fixed local time, so every byte of the file can be compared exactly.
 * Each line is a bracketed date, time and milliseconds, then a bar and an 8-character elapsed
 * column, then the text and CR LF. The elapsed column is a dash on a log's first write, seconds
 * with six decimals up to 10 s, and dashes beyond that. Further tests cover locale independence,
 * appending, an unwritable directory, two threads writing at once, and the process-wide
 * WriteTrace.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProgramDirectory.h"
#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/TestFiles.h"
#include "trace/Trace.h"

namespace torvik::test {
namespace {

namespace fs = std::filesystem;

// A counter the test moves by hand: one tick per microsecond.
class CManualCounter final : public IHighResCounter {
public:
    // A million ticks per second makes one tick one microsecond, so adding N to now moves the
    // clock by N µs.
    std::uint64_t Frequency() override { return 1'000'000; }
    std::uint64_t Now() override { return now.load(); }
    // Atomic because the concurrent test moves it from two threads while the log reads it.
    std::atomic<std::uint64_t> now{5'000'000};
};

class TraceTest : public ::testing::Test {
protected:
    // The log is expected to write log.bin into this directory, where FileBytes reads it.
    void SetUp() override { directory_ = dir_.path().string() + "/"; }

    // The directory source captures this and reads directory_ at every call, so a test can
    // redirect the log between writes.
    CTraceLog MakeLog() {
        return CTraceLog(CTraceLog::Sources{&counter_, [] { return LocalDateTime{2024, 3, 7, 9, 5, 1, 42}; },
                                            [this] { return directory_; }});
    }

    std::string FileBytes() const {
        std::ifstream in(dir_.path() / "log.bin", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    test::CTempDir dir_;
    std::string directory_;
    CManualCounter counter_;
};

TEST_F(TraceTest, FirstLineHasStampDashColumnAndCrLf) {
    CTraceLog log = MakeLog();
    log.Write("HW Open : 0");
    // Milliseconds 42 print as :042 after the seconds, and a log's first write shows "    -   " in
    // the elapsed column.
    EXPECT_EQ(FileBytes(), "[2024-03-07 09:05:01:042|    -   ]HW Open : 0\r\n");
}

TEST_F(TraceTest, ElapsedColumnForms) {
    struct Case {
        std::uint64_t microseconds;
        const char* column;
    };
    // Each case adds its microseconds before a write, so the interval runs from the previous line:
    // 42 gives 0.000042, and 1 500 000 gives 1.500000. Anything above 10 000 000 turns into
    // dashes, still 8 characters wide.
    const Case cases[] = {
        {42, "0.000042"},          {1'500'000, "1.500000"},
        {10'000'000, "10.000000"},  // exactly 10 s still in numbers
        {10'000'001, "   --   "},  {3'600'000'000, "   --   "},
    };
    CTraceLog log = MakeLog();
    log.Write("start");
    std::string expected = "[2024-03-07 09:05:01:042|    -   ]start\r\n";
    for (const Case& c : cases) {
        counter_.now += c.microseconds;
        log.Write("x");
        expected += std::string("[2024-03-07 09:05:01:042|") + c.column + "]x\r\n";
    }
    EXPECT_EQ(FileBytes(), expected);
}

TEST_F(TraceTest, ElapsedColumnKeepsTheDecimalPointUnderAnyLocale) {
    const fs::path scratch = dir_.path() / "locale";
    fs::create_directories(scratch);
    if (!test::UseDecimalCommaLocale(scratch)) GTEST_SKIP() << "no locale with a decimal comma available";
    char probe[16];
    // The probe is formatted under the comma locale to show that the locale really changes
    // printf-style output.
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    const std::string probed = probe;
    CTraceLog log = MakeLog();
    log.Write("a");
    counter_.now += 1'500'000;
    log.Write("b");
    // The C locale is restored before any assertion, so a failing ASSERT cannot return with the
    // comma locale still set for later tests.
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_EQ(probed, "0,5");  // the locale really is in effect
    EXPECT_EQ(FileBytes(),
              "[2024-03-07 09:05:01:042|    -   ]a\r\n"
              "[2024-03-07 09:05:01:042|1.500000]b\r\n");
}

TEST_F(TraceTest, LineFeedsBecomeCrLfAndEmptyTextEndsAfterBracket) {
    CTraceLog log = MakeLog();
    // Empty text still gets its stamp and CR LF; a line feed inside text becomes CR LF with no new
    // stamp.
    log.Write("");
    counter_.now += 1;
    log.Write("a\nb");
    EXPECT_EQ(FileBytes(),
              "[2024-03-07 09:05:01:042|    -   ]\r\n"
              "[2024-03-07 09:05:01:042|0.000001]a\r\nb\r\n");
}

TEST_F(TraceTest, AppendsToExistingFileAndStartsWithDashColumnInNewProcess) {
    { std::ofstream(dir_.path() / "log.bin", std::ios::binary) << "old line\r\n"; }
    CTraceLog log = MakeLog();  // a fresh log is a fresh process's trace clock
    log.Write("new");
    EXPECT_EQ(FileBytes(), "old line\r\n[2024-03-07 09:05:01:042|    -   ]new\r\n");
}

TEST_F(TraceTest, UnwritableDirectoryIsSilentButAdvancesTheClock) {
    CTraceLog log = MakeLog();
    const std::string good = directory_;
    // Two missing folder levels make the writes fail; the expected file shows the log creates none
    // of them.
    directory_ = (dir_.path() / "missing" / "deeper").string() + "/";
    log.Write("lost");  // first line: consumes the dash column
    counter_.now += 2'000'000;
    log.Write("lost too");
    directory_ = good;
    counter_.now += 250'000;
    // Only this line reaches the file, and it carries an interval, not the dash, because the
    // failed first write already used the dash.
    log.Write("kept");
    // The interval is measured from the dropped line, not from the start.
    EXPECT_EQ(FileBytes(), "[2024-03-07 09:05:01:042|0.250000]kept\r\n");
}

TEST_F(TraceTest, ConcurrentWritersNeverInterleave) {
    CTraceLog log = MakeLog();
    constexpr int kLinesPerThread = 2000;
    // Each thread writes 2000 lines of 60 equal letters and moves the shared counter by one before
    // each.
    auto writer = [&](char tag) {
        const std::string text(60, tag);
        for (int i = 0; i < kLinesPerThread; ++i) {
            counter_.now += 1;
            log.Write(text);
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();

    const std::string bytes = FileBytes();
    // getline splits at LF, so each line must end in CR, carry the dash or a decimal interval, and
    // repeat its first letter 59 more times through the backreference; any mixing of two writers'
    // bytes breaks the match.
    const std::regex line(R"(\[2024-03-07 09:05:01:042\|(    -   |\d+\.\d{6})\]([ab])\2{59}\r)");
    std::istringstream lines(bytes);
    std::string text;
    int count = 0;
    while (std::getline(lines, text)) {
        ASSERT_TRUE(std::regex_match(text, line)) << "broken line: " << text;
        ++count;
    }
    // The count catches lines that are lost or merged.
    EXPECT_EQ(count, 2 * kLinesPerThread);
}

TEST_F(TraceTest, ProcessTraceWritesIntoTheProgramDirectory) {
    // The process-wide trace is pointed at the test directory and then reset with an empty
    // override; its real clock and time let only the shape be checked.
    OverrideProgramDirectory(directory_);
    WriteTrace("via process");
    WriteTrace("second");
    OverrideProgramDirectory({});
    // The first column accepts any 8 characters, since earlier tests in the run may have traced
    // already; the second requires a single digit before the point, that is, an interval under 10
    // s.
    const std::regex expected(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\|[^\]]{8}\]via process\r\n)"
                              R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\|\d\.\d{6}\]second\r\n)");
    EXPECT_TRUE(std::regex_match(FileBytes(), expected)) << FileBytes();
}

}  // namespace
}  // namespace torvik::test
