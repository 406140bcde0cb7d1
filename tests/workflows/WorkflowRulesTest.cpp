// The small rules the workflows are built from: texts with numbers, part
// one's progress, the part-two layout, the retry of a record.
#include <gtest/gtest.h>

#include <vector>

#include "device/DeviceLink.h"
#include "platform/Clock.h"
#include "simulator/SimulatedInterface.h"
#include "tests/workflows/DeviceTrace.h"
#include "wire/update/UpdateReplies.h"
#include "workflows/DeviceInfoText.h"
#include "workflows/PartOneProgress.h"
#include "workflows/RecordWriter.h"
#include "workflows/TextFormat.h"
#include "workflows/WorkflowTexts.h"

namespace torvik::test {
namespace {

TEST(TextFormat, FillsNumbersInOrder) {
    // Placeholders are filled left to right; a placeholder left without a number stays as text, a
    // number left without a placeholder is dropped, and a lone % is kept.
    EXPECT_EQ(FormatNumbers(texts::kUpdateFailedFormat, {30}), u"更新失败.(30)");
    EXPECT_EQ(FormatNumbers(texts::kDeviceNotFoundFormat, {1}), u"未找到设备.(1)");
    // Values up to 4294967295 and negative ones print whole, so the numbers are not cut to 32-bit
    // ints.
    EXPECT_EQ(FormatNumbers(u"%d-%d", {-1, 4294967295LL}), u"-1-4294967295");
    EXPECT_EQ(FormatNumbers(u"%d and %d", {7}), u"7 and %d");
    EXPECT_EQ(FormatNumbers(u"100%", {7}), u"100%");
}

TEST(TextFormat, ElapsedTextsOfTheUpdate) {
    // The elapsed milliseconds split into whole minutes and seconds with the rest dropped: 125000
    // gives 2 min 5 s, and 61500 gives 1 min 1 s.
    struct Case {
        std::uint32_t start, now;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {1000, 1000 + 125000, u"更新成功. (2 分 5 秒) "},      {1000, 1000 + 61500, u"更新成功. (1 分 1 秒) "},
        {1000, 1000 + 59999, u"更新成功. (0 分 59 秒) "},      {1000, 1000 + 999, u"更新成功. (0 分 0 秒) "},
        {0xFFFFF000u, 0x00001000u, u"更新成功. (0 分 8 秒) "},  // across the tick wrap
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatElapsed(texts::kUpdateSucceededFormat, ElapsedBetween(c.start, c.now)), c.expected)
            << c.start << " -> " << c.now;
    }
}

TEST(DeviceInfoText, LabelValueAndBlankLines) {
    // Each label sits on its own line with its value on the next, and entries are parted by a
    // blank CRLF line; an empty value still keeps its label and line break.
    EXPECT_EQ(DeviceInfoText(u"SN1", u"V1.00", u"HW"),
              u"序列号：\r\nSN1\r\n\r\n固件版本：\r\nV1.00\r\n\r\n硬件版本：\r\nHW");
    EXPECT_EQ(DeviceInfoText(u"SN1", u"V1.00", u""),
              u"序列号：\r\nSN1\r\n\r\n固件版本：\r\nV1.00\r\n\r\n硬件版本：\r\n");
}

TEST(PartOneProgress, OneMebibyteInKibibyteRecordsCountsTenRecordsAPercent) {
    // The expected values fit one percent per ten 1 KiB records: index 9 (the tenth record) reads
    // 1, and all 1024 records read 102, above 100.
    CPartOneProgress progress(1048576);
    std::vector<int> values;
    for (int r = 0; r < 1024; ++r) values.push_back(progress.AddRecord(1024));
    for (int r = 0; r < 9; ++r) EXPECT_EQ(values[static_cast<std::size_t>(r)], 0) << r;
    EXPECT_EQ(values[9], 1);
    EXPECT_EQ(values[19], 2);
    EXPECT_EQ(values.back(), 102);
}

TEST(PartOneProgress, KeepsOnlyTheLowEightBits) {
    // With one record a percent, 300 records count 300, which comes back as 300 & 0xFF, that is
    // 44.
    CPartOneProgress progress(102400);  // one record a percent
    int last = 0;
    for (int r = 0; r < 300; ++r) last = progress.AddRecord(1024);
    EXPECT_EQ(last, 300 & 0xFF);
}

TEST(PartOneProgress, SmallPartOneCountsBytesAndNeverPassesHundred) {
    // Below the record-counting case the values follow bytes: 1024 of 3000 bytes is 34.1%, shown
    // as 34, and 2048 bytes is 68.
    struct Case {
        std::uint32_t size;
        std::vector<std::size_t> records;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {3000, {1024, 1024, 952}, {34, 68, 100}},
        {1, {1}, {100}},
        {102399, {51200, 51199}, {50, 100}},
        {100, {60, 60}, {60, 100}},  // more bytes than announced
    };
    for (const Case& c : cases) {
        CPartOneProgress progress(c.size);
        std::vector<int> values;
        for (std::size_t bytes : c.records) values.push_back(progress.AddRecord(bytes));
        EXPECT_EQ(values, c.expected) << c.size;
    }
}

std::vector<std::uint8_t> LayoutRecord(std::uint32_t parameter, std::uint32_t first, std::uint32_t end,
                                       std::size_t length = 16) {
    // Bytes not covered by a word stay 0xEE, so a short record keeps no zero words by chance.
    std::vector<std::uint8_t> record(length, 0xEE);
    const std::uint32_t words[3] = {parameter, first, end};
    // Only whole words are written, little-endian; a 15-byte record holds parameter and first but
    // only filler where end would be.
    for (std::size_t w = 0; w < 3 && 4 * w + 4 <= length; ++w) {
        for (std::size_t b = 0; b < 4; ++b) record[4 * w + b] = static_cast<std::uint8_t>(words[w] >> (8 * b));
    }
    return record;
}

// The layout as the update reads it: record 1 of a reply of `replyCount`
// records, the others empty.
ServerStatus ReadLayout(const std::vector<std::uint8_t>& record, std::int32_t replyCount, PartTwoReply& reply) {
    // Every record but index 1 is an empty span, so `replyCount` must be at least 2.
    std::vector<std::span<const std::uint8_t>> records(static_cast<std::size_t>(replyCount));
    records[1] = record;
    return DecodePartTwoReply(records, reply);
}

TEST(PartTwoLayout, RefusesLayoutsThatLeaveTheReply) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> record;
        std::int32_t replyCount;
        ServerStatus expected;
    };
    const std::vector<Case> cases = {
        {"reference layout", LayoutRecord(2, 3, 7), 9, ServerOk},
        {"empty parts at the end", LayoutRecord(2, 9, 9), 9, ServerOk},
        {"part two runs backwards", LayoutRecord(2, 5, 3), 9, ServerOk},
        {"longer record", LayoutRecord(2, 3, 7, 40), 9, ServerOk},
        {"15 bytes", LayoutRecord(2, 3, 7, 15), 9, ServerShortLayout},
        {"empty record", {}, 9, ServerShortLayout},
        {"parameter block past the reply", LayoutRecord(9, 3, 7), 9, ServerLayoutOutside},
        {"part two past the reply", LayoutRecord(2, 3, 10), 9, ServerLayoutOutside},
        {"first record past the reply", LayoutRecord(2, 10, 9), 9, ServerLayoutOutside},
        {"negative parameter record", LayoutRecord(0xFFFFFFFFu, 3, 7), 9, ServerLayoutOutside},
        {"beyond every slot", LayoutRecord(2, 3, 12001), 12000, ServerLayoutOutside},
    };
    for (const Case& c : cases) {
        PartTwoReply reply;
        // A value no case uses, so a refused decode shows it left the layout untouched.
        reply.layout = {77, 77, 77, 77};
        EXPECT_EQ(ReadLayout(c.record, c.replyCount, reply), c.expected) << c.name;
        if (c.expected != ServerOk) {
            EXPECT_EQ(reply.layout.parameterRecord, 77u) << c.name << ": a refused layout is not taken";
        }
    }
    // The table checks only statuses; this checks the three words land in parameter, first and end
    // order.
    PartTwoReply reply;
    ASSERT_EQ(ReadLayout(LayoutRecord(2, 3, 7), 9, reply), ServerOk);
    EXPECT_EQ(reply.layout.parameterRecord, 2u);
    EXPECT_EQ(reply.layout.firstRecord, 3u);
    EXPECT_EQ(reply.layout.endRecord, 7u);
}

// One record offered to an interface that refuses it a given number of
// times: the attempts and the pauses between them, in virtual time.
TEST(RecordWriter, AttemptsAndPausesOfBothParts) {
    struct Case {
        const char* name;
        RetryPolicy policy;
        unsigned refusals;
        bool accepted;
        std::uint32_t pausedMs;
        std::size_t attempts;
    };
    const std::vector<Case> cases = {
        {"part one, accepted at once", kPartOneRetries, 0, true, 0, 1},
        {"part one, four refusals", kPartOneRetries, 4, true, 2000, 5},
        {"part one, five refusals", kPartOneRetries, 5, false, 2500, 5},
        {"part two, five refusals", kPartTwoRetries, 5, true, 5000, 6},
        {"part two, six refusals", kPartTwoRetries, 6, false, 5000, 6},
    };
    for (const Case& c : cases) {
        CVirtualClock clock;
        CSimulatedInterface device(clock);
        device.Device().SetBiosMode(true);  // programming runs only in BIOS mode
        CDeviceLink link(device, clock);
        ASSERT_EQ(link.Open(), DeviceOk);
        // Writing a record needs the link opened, programming begun and prepared, in this order.
        ASSERT_EQ(link.BeginProgram(1), DeviceOk);
        ASSERT_EQ(link.PrepareProgram(), DeviceOk);
        device.ClearRecord();
        device.RefuseNextWriteBlocks(c.refusals);
        const std::vector<std::uint8_t> record(1024, 0x42);
        // The pauses are measured as virtual ticks passed during the write, since nothing else
        // advances this clock.
        const std::uint32_t before = clock.TickCount();
        EXPECT_EQ(WriteRecordWithRetries(link, clock, record, c.policy), c.accepted) << c.name;
        EXPECT_EQ(clock.TickCount() - before, c.pausedMs) << c.name;
        EXPECT_EQ(test::CountFrames(device, 0xA4), c.attempts) << c.name;
        link.Close();
    }
}

}  // namespace
}  // namespace torvik::test
