// Every numbered failure of an update: the message in the status line while
// the bar runs back and for five seconds after, the released link, and what
// the interface was left with.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/workflows/UpdateRig.h"
#include "wire/ByteOrder.h"
#include "workflows/TextFormat.h"
#include "workflows/UpdateProcedure.h"

namespace torvik::test {
namespace {

using Kind = DialogCall::Kind;
using Strings = std::vector<std::string>;
// The suite below takes the enumeration's plain name.
using Failure = ::torvik::UpdateFailure;

// The four little-endian bytes of v.
Bytes Word(std::uint32_t v) {
    const auto bytes = LittleEndian32(v);
    return Bytes(bytes.begin(), bytes.end());
}

// Sixteen bytes: the three words, then a zero word, so Layout(2, 3, 5) gives the words 2, 3, 5, 0;
// the cases below push these words past the reply's record count or near the top of the 32-bit
// range.
Bytes Layout(std::uint32_t parameter, std::uint32_t first, std::uint32_t end) {
    Bytes layout;
    for (std::uint32_t v : {parameter, first, end, 0u}) {
        const Bytes w = Word(v);
        layout.insert(layout.end(), w.begin(), w.end());
    }
    return layout;
}

// Changes the records of one request kind.
UpdateRig::Tamper OnKind(std::uint8_t kind, std::function<void(std::vector<Bytes>&)> change) {
    // Unlike the signed rig's OnKind, the change sees only the records, not the request.
    return [kind, change = std::move(change)](const ParsedRequest& request, std::vector<Bytes>& records) {
        if (KindOf(request) == kind) change(records);
    };
}

// Changes the interface once the part-two reply has been accepted.
std::function<void(UpdateRig&)> AtPartTwo(std::function<void(CSimulatedInterface&)> change) {
    // The rig is captured by reference, so the returned function must run while that rig lives;
    // the change runs each time the dialog shows the status text matched here.
    return [change = std::move(change)](UpdateRig& rig) {
        rig.dialog.OnStatus([&rig, change](const std::u16string& text) {
            if (text == u"第二部分准备更新...") change(rig.device);
        });
    };
}

// The defaults describe an update with both options on, no tampering and no arranging; a case sets
// only what differs.
struct FailureCase {
    const char* name;
    bool fontLibrary = true;
    bool parameters = true;
    UpdateRig::Tamper tamper = {};
    std::function<void(UpdateRig&)> arrange = {};
    Failure failure = Failure::Interrupted;
    std::u16string message = {};
    Strings skeleton = {};                          // what the interface received, blocks left out
    std::vector<std::uint32_t> completedRuns = {};  // areas whose programming run was closed
};

// Test listings name a case rather than dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Gives each instance its case's name.
std::string Name(const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; }

// What the interface receives while it is identified, the head of most skeletons below.
const Strings kIdentified = {"ctl 1A", "ctl 03", "A1 01", "A1 85"};
// The tail appended to a copy of the head.
Strings After(Strings head, const Strings& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}
// Identification followed by a complete part one.
const Strings kPartOne = After(kIdentified, {"A5 02", "AB", "A6"});

// Every case that opened the interface ends its skeleton with "ctl 00"; only DeviceNotFound has an
// empty skeleton. A completedRuns of {2} means part one's run was closed, so only failures after
// part one has ended list it. ParameterResetRefused and ParameterBlockRefused expect an empty
// message.
const std::vector<FailureCase> kFailures = {
    {.name = "DeviceNotFound",
     .arrange = [](UpdateRig& rig) { rig.device.Unplug(); },
     .failure = Failure::DeviceNotFound,
     .message = u"未找到设备.(1)",
     .skeleton = {}},
    {.name = "SerialQueryFails",
     .arrange = [](UpdateRig& rig) { rig.device.SetInfoText(1, std::nullopt); },
     .failure = Failure::SerialNumberUnread,
     .message = u"获取设备信息失败.(3)",
     .skeleton = {"ctl 1A", "ctl 03", "A1 01", "ctl 00"}},
    {.name = "FirmwareQueryFails",
     .arrange = [](UpdateRig& rig) { rig.device.SetInfoText(133, std::nullopt); },
     .failure = Failure::FirmwareVersionUnread,
     .message = u"获取设备信息失败.(4)",
     .skeleton = After(kIdentified, {"ctl 00"})},
    {.name = "PartOneSizeOneRecord",
     .tamper = OnKind(0x03, [](auto& records) { records.resize(1); }),
     .failure = Failure::PartOneFailed,
     .message = u"更新失败.(30)",
     .skeleton = After(kIdentified, {"ctl 00"})},
    {.name = "PartOneSizeZero",
     .tamper = OnKind(0x03, [](auto& records) { records[1] = Word(0); }),
     .failure = Failure::PartOneFailed,
     .message = u"更新失败.(30)",
     .skeleton = After(kIdentified, {"ctl 00"})},
    {.name = "PartOneBeginRefused",
     .arrange = [](UpdateRig& rig) { rig.device.SetCommandStatus(0xA5, 1); },
     .failure = Failure::PartOneFailed,
     .message = u"更新失败.(30)",
     .skeleton = After(kIdentified, {"A5 02", "ctl 00"})},
    {.name = "PartOneChunkOneRecord",
     .tamper = OnKind(0x02, [](auto& records) { records.resize(1); }),
     .failure = Failure::PartOneFailed,
     .message = u"更新失败.(30)",
     .skeleton = After(kIdentified, {"A5 02", "AB", "ctl 00"})},
    {.name = "PartOneRecordRefusedFiveTimes",
     .arrange = [](UpdateRig& rig) { rig.device.RefuseNextWriteBlocks(5); },
     .failure = Failure::PartOneFailed,
     .message = u"更新失败.(30)",
     .skeleton = After(kIdentified, {"A5 02", "AB", "ctl 00"})},
    {.name = "PartOneEndRefused",
     .arrange = [](UpdateRig& rig) { rig.device.SetCommandStatus(0xA6, 1); },
     .failure = Failure::PartOneFailed,
     .message = u"更新失败.(30)",
     .skeleton = After(kPartOne, {"ctl 00"})},
    {.name = "PartTwoNoRecords",
     .tamper = OnKind(0x07, [](auto& records) { records.clear(); }),
     .failure = Failure::ServerNoAnswer,
     .message = u"与服务器通讯失败.(5)",
     .skeleton = After(kPartOne, {"ctl 00"}),
     .completedRuns = {2}},
    {.name = "PartTwoOneRecord",
     // A lone empty record would make the reply too short to be a reply at all.
     .tamper = OnKind(0x07,
                      [](auto& records) {
                          // Two bytes in a single record: the reply parses, but unlike
                          // PartTwoNoRecords it ends in failure 6 rather than 5.
                          records.assign(1, Bytes{'O', 'K'});
                      }),
     .failure = Failure::ServerNoData,
     .message = u"与服务器通讯失败.(6)",
     .skeleton = After(kPartOne, {"ctl 00"}),
     .completedRuns = {2}},
    {.name = "LayoutFifteenBytesWithoutParts",
     .fontLibrary = false,
     .parameters = false,
     .tamper = OnKind(0x07, [](auto& records) { records[1].resize(15); }),
     .failure = Failure::LayoutUnusable,
     .message = u"更新失败.(12)",
     .skeleton = After(kPartOne, {"ctl 00"}),
     .completedRuns = {2}},
    {.name = "LayoutPartTwoPastTheReply",
     .tamper =
         OnKind(0x07, [](auto& records) { records[1] = Layout(2, 3, static_cast<std::uint32_t>(records.size() + 1)); }),
     .failure = Failure::LayoutUnusable,
     .message = u"更新失败.(12)",
     .skeleton = After(kPartOne, {"ctl 00"}),
     .completedRuns = {2}},
    {.name = "LayoutParameterBlockPastTheReply",
     .tamper =
         OnKind(0x07, [](auto& records) { records[1] = Layout(static_cast<std::uint32_t>(records.size()), 3, 5); }),
     .failure = Failure::LayoutUnusable,
     .message = u"更新失败.(12)",
     .skeleton = After(kPartOne, {"ctl 00"}),
     .completedRuns = {2}},
    {.name = "LayoutBeyondEverySlot",
     .tamper = OnKind(0x07, [](auto& records) { records[1] = Layout(2, 0xFFFFFFF0u, 0xFFFFFFFFu); }),
     .failure = Failure::LayoutUnusable,
     .message = u"更新失败.(12)",
     .skeleton = After(kPartOne, {"ctl 00"}),
     .completedRuns = {2}},
    {.name = "ParameterBlockOf33Bytes",
     .tamper = OnKind(0x07, [](auto& records) { records[2].resize(33); }),
     .failure = Failure::ParameterBlockTooLong,
     .message = u"更新失败.(13)",
     .skeleton = After(kPartOne, {"ctl 00"}),
     .completedRuns = {2}},
    {.name = "PartTwoBeginRefused",
     .arrange = AtPartTwo([](CSimulatedInterface& d) { d.SetCommandStatus(0xA5, 1); }),
     .failure = Failure::BeginProgramRefused,
     .message = u"更新失败.(7)",
     .skeleton = After(kPartOne, {"A5 01", "ctl 00"}),
     .completedRuns = {2}},
    {.name = "PartTwoPrepareRefused",
     .arrange = AtPartTwo([](CSimulatedInterface& d) { d.SetCommandStatus(0xAB, 1); }),
     .failure = Failure::PrepareProgramRefused,
     .message = u"更新失败.(8)",
     .skeleton = After(kPartOne, {"A5 01", "AB", "ctl 00"}),
     .completedRuns = {2}},
    {.name = "PartTwoRecordRefusedSixTimes",
     .arrange = AtPartTwo([](CSimulatedInterface& d) { d.RefuseNextWriteBlocks(6); }),
     .failure = Failure::RecordRefused,
     .message = u"更新失败.(9)",
     .skeleton = After(kPartOne, {"A5 01", "AB", "ctl 00"}),
     .completedRuns = {2}},
    {.name = "PartTwoEndRefused",
     .arrange = AtPartTwo([](CSimulatedInterface& d) { d.SetCommandStatus(0xA6, 1); }),
     .failure = Failure::EndProgramRefused,
     .message = u"更新失败.(10)",
     .skeleton = After(kPartOne, {"A5 01", "AB", "A6", "ctl 00"}),
     .completedRuns = {2}},
    {.name = "ParameterResetRefused",
     .fontLibrary = false,
     .arrange = AtPartTwo([](CSimulatedInterface& d) { d.SetSilent(true); }),
     .failure = Failure::ParameterResetRefused,
     .message = u"",
     .skeleton = After(kPartOne, {"ctl 2B", "ctl 00"}),
     .completedRuns = {2}},
    {.name = "ParameterBlockRefused",
     .fontLibrary = false,
     .arrange = AtPartTwo([](CSimulatedInterface& d) { d.SetCommandStatus(0xA0, 1); }),
     .failure = Failure::ParameterBlockRefused,
     .message = u"",
     .skeleton = After(kPartOne, {"ctl 2B", "A0 81", "ctl 00"}),
     .completedRuns = {2}},
    {.name = "ParameterBeginRefused",
     .fontLibrary = false,
     .arrange = AtPartTwo([](CSimulatedInterface& d) { d.SetCommandStatus(0xA5, 1); }),
     .failure = Failure::BeginProgramRefused,
     .message = u"更新失败.(7)",
     .skeleton = After(kPartOne, {"ctl 2B", "A0 81", "A5 01", "ctl 00"}),
     .completedRuns = {2}},
    {.name = "ParameterRecordRefusedSixTimes",
     .fontLibrary = false,
     .arrange = AtPartTwo([](CSimulatedInterface& d) { d.RefuseNextWriteBlocks(6); }),
     .failure = Failure::RecordRefused,
     .message = u"更新失败.(9)",
     .skeleton = After(kPartOne, {"ctl 2B", "A0 81", "A5 01", "AB", "ctl 00"}),
     .completedRuns = {2}},
    {.name = "ParameterEndRefused",
     .fontLibrary = false,
     .arrange = AtPartTwo([](CSimulatedInterface& d) { d.SetCommandStatus(0xA6, 1); }),
     .failure = Failure::EndProgramRefused,
     .message = u"更新失败.(10)",
     .skeleton = After(kPartOne, {"ctl 2B", "A0 81", "A5 01", "AB", "A6", "ctl 00"}),
     .completedRuns = {2}},
};

// Inside this namespace the suite's name hides the enumeration, which is why it is reached as
// Failure.
class UpdateFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(UpdateFailure, ShowsItsNumberAndReleasesTheLink) {
    const FailureCase& c = GetParam();
    // Every case uses the same shape; the tamper must be given at construction, while arrange
    // needs the built rig and runs after it.
    UpdateRig rig({.partOneBytes = 3000, .partTwoRecords = 4, .parameterRecords = 2}, c.tamper);
    if (c.arrange) c.arrange(rig);
    // A known text in the device box shows whether the update changed it.
    rig.dialog.SetDeviceInfoText(u"before");

    // The start tick is taken before the clicks so that the run's whole time counts.
    const std::uint32_t start = rig.clock.TickCount();
    const UpdateChoice choice = rig.Clicked(c.fontLibrary, c.parameters);
    // The procedure is run directly, so its UpdateOutcome can be checked.
    CUpdateProcedure update(rig.workflows->Context(), choice);
    const UpdateOutcome outcome = update.RunUpdate(start, 0, 100, true);
    EXPECT_EQ(outcome.failure, c.failure);
    // Ties the table's message to the text the failure really has.
    EXPECT_EQ(FailureText(c.failure), c.message) << "the failure is the one the window shows";
    const std::uint32_t end = rig.clock.TickCount();

    // The bar runs back from where it stood with the message shown at every
    // step; the message is shown once more and stays five seconds.
    const auto calls = rig.dialog.Calls();
    // The index of the last ReadProgress call; if none exists it stays at calls.size() and the
    // assertion below stops the test.
    std::size_t read = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].kind == Kind::ReadProgress) read = i;
    }
    ASSERT_LT(read, calls.size());
    const int from = calls[read].value;
    // After the read come from + 1 pairs of SetProgress and ShowStatus, then one final ShowStatus;
    // with from at 3 that is 8 + 1 = 9 calls after the read.
    ASSERT_EQ(calls.size(), read + 1 + 2 * static_cast<std::size_t>(from + 1) + 1);
    for (int step = 0; step <= from; ++step) {
        const std::size_t i = read + 1 + 2 * static_cast<std::size_t>(step);
        EXPECT_EQ(calls[i].kind, Kind::SetProgress);
        // The bar goes from, from - 1, and so on down to 0.
        EXPECT_EQ(calls[i].value, from - step);
        EXPECT_EQ(calls[i + 1].kind, Kind::ShowStatus);
        EXPECT_EQ(calls[i + 1].text, c.message);
    }
    EXPECT_EQ(calls.back().kind, Kind::ShowStatus);
    EXPECT_EQ(calls.back().text, c.message);
    // The final message stays 5000 ticks before RunUpdate returns.
    EXPECT_EQ(end - calls.back().tick, 5000u);
    EXPECT_EQ(rig.dialog.Status(), c.message);
    EXPECT_EQ(rig.dialog.Position(), 0);

    EXPECT_EQ(Skeleton(rig.device), c.skeleton);
    // The link is released after every failure.
    EXPECT_FALSE(rig.device.IsOpen());
    std::vector<std::uint32_t> completed;
    // The areas of the closed runs, in run order.
    for (const auto& run : rig.device.ProgramRuns()) {
        if (run.completed) completed.push_back(run.area);
    }
    EXPECT_EQ(completed, c.completedRuns);
    EXPECT_TRUE(rig.beep.Beeps().empty());
    // Only the messages of DeviceNotFound, SerialQueryFails and FirmwareQueryFails leave the
    // device box untouched.
    if (c.message.starts_with(u"未找到设备") || c.message.starts_with(u"获取设备信息失败")) {
        EXPECT_EQ(rig.dialog.DeviceInfo(), u"before") << "the box changes only once both texts were read";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateFailure, ::testing::ValuesIn(kFailures), Name);

// A stop asked for while the update runs: before the interface is opened
// nothing is opened; during a part the record in flight is finished, then
// the interface is let go as after a failure (the bar run back, the closing
// reset), without the failure's five seconds. Nothing is numbered.
TEST(UpdateStop, FinishesTheRecordInFlightAndLetsTheInterfaceGo) {
    struct Case {
        const char* name;
        TaskStage stage;
        std::uint64_t after;  // bytes of the stage accepted when the stop comes
        Strings skeleton;
        std::size_t records;  // written in all
        std::vector<std::uint32_t> completedRuns;
    };
    // All byte counts below are whole records.
    constexpr std::uint64_t kRecord = kFirmwareRecordBytes;
    // With a five-record part one, a stop after three accepted records writes 3; in part two,
    // after two records it writes 5 + 2 = 7, and part one's run (area 2) counts as closed.
    const Case cases[] = {
        {"before the interface is opened", TaskStage::DeviceInfo, 0, {}, 0, {}},
        {"in part one", TaskStage::PartOne, 3 * kRecord, After(kIdentified, {"A5 02", "AB", "ctl 00"}), 3, {}},
        {"in part two", TaskStage::PartTwo, 2 * kRecord, After(kPartOne, {"A5 01", "AB", "ctl 00"}), 7, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig({.partOneBytes = 5 * kRecord, .partTwoRecords = 4, .parameterRecords = 2});
        // The stop is requested from the progress report once the case's stage has accepted at
        // least `after` bytes.
        rig.progress.OnEvent([&rig, &c](const ProgressEvent& event) {
            if (event.stage == c.stage && event.done >= c.after) rig.stop.request_stop();
        });
        const UpdateChoice choice = rig.Clicked(true, true);
        const UpdateOutcome outcome =
            CUpdateProcedure(rig.workflows->Context(), choice).RunUpdate(rig.clock.TickCount(), 0, 100, true);

        EXPECT_EQ(outcome.failure, Failure::Interrupted);
        // Interrupted carries no number.
        EXPECT_FALSE(FailureNumber(Failure::Interrupted));
        EXPECT_EQ(outcome.stageReached, c.stage);
        // Bytes accepted over both parts equal the records written times the record size.
        EXPECT_EQ(outcome.partOneBytes + outcome.partTwoBytes, c.records * kRecord);
        EXPECT_EQ(Skeleton(rig.device), c.skeleton);
        // One 0xA4 frame was sent for each record written.
        EXPECT_EQ(CountFrames(rig.device, 0xA4), c.records);
        EXPECT_FALSE(rig.device.IsOpen());
        std::vector<std::uint32_t> completed;
        for (const auto& run : rig.device.ProgramRuns()) {
            if (run.completed) completed.push_back(run.area);
        }
        EXPECT_EQ(completed, c.completedRuns);
        EXPECT_EQ(rig.dialog.Position(), 0);
        // A stop adds no pause: the clock stands at the tick of the last dialog call.
        EXPECT_EQ(rig.clock.TickCount(), rig.dialog.Calls().back().tick) << "no pause after the last report";
        EXPECT_TRUE(rig.beep.Beeps().empty());
    }
}

TEST(UpdateTaskFailure, ReportsElapsedTimeAfterTheNumberedMessage) {
    // Eight part-two records; refusing the next 100 writes is far more than the retries allow, so
    // the update ends in failure 9.
    UpdateRig rig({.partTwoRecords = 8});
    rig.dialog.OnStatus([&rig](const std::u16string& text) {
        if (text == u"第二部分准备更新...") rig.device.RefuseNextWriteBlocks(100);
    });
    const std::uint32_t start = rig.clock.TickCount();
    rig.Update(true, true);

    const auto failures = rig.dialog.Calls(Kind::ShowFailure);
    ASSERT_EQ(failures.size(), 1u);
    // Written out, not the code's constant, so a slip in it shows.
    EXPECT_EQ(failures[0].text, FormatElapsed(u"更新失败. (%d 分 %d 秒) ", ElapsedBetween(start, failures[0].tick)));
    // The failure dialog reports position 0.
    EXPECT_EQ(failures[0].value, 0) << "RunUpdate has already run the bar back";
    const auto statuses = rig.dialog.Statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), u"更新失败.(9)");
    // The controls are enabled again at the end.
    EXPECT_EQ(rig.dialog.Calls(Kind::SetControlsEnabled).back().value, 1);
    EXPECT_TRUE(rig.beep.Beeps().empty());
}

TEST(UpdateRetries, RecordsRefusedUpToTheLimitAreWrittenAfterPauses) {
    struct Case {
        const char* name;
        bool atPartTwo;
        unsigned refusals;
    };
    for (const Case& c :
         std::vector<Case>{{"part one, four refusals", false, 4}, {"part two, five refusals", true, 5}}) {
        // A run without refusals gives the baseline tick count; each case builds fresh rigs.
        UpdateRig reference;
        reference.Update(true, true);
        const std::uint32_t plain = reference.clock.TickCount();

        UpdateRig rig;
        if (c.atPartTwo) {
            rig.dialog.OnStatus([&rig, &c](const std::u16string& text) {
                if (text == u"第二部分准备更新...") rig.device.RefuseNextWriteBlocks(c.refusals);
            });
        } else {
            // Part-one refusals are set before the update starts; part-two refusals wait for the
            // status text.
            rig.device.RefuseNextWriteBlocks(c.refusals);
        }
        rig.Update(true, true);
        EXPECT_TRUE(rig.dialog.Status().starts_with(u"更新成功. (")) << c.name;
        // Area 2 holds part one, and the second run holds the joined part-two records.
        EXPECT_EQ(rig.device.ProgrammedBytes(2), rig.version.partOne) << c.name;
        EXPECT_EQ(rig.device.ProgramRuns().at(1).bytes, Joined(rig.version.partTwoRecords)) << c.name;
        // Only the pauses after the refusals add time.
        EXPECT_EQ(rig.clock.TickCount() - plain, c.atPartTwo ? 5u * 1000u : 4u * 500u) << c.name;
    }
}

}  // namespace
}  // namespace torvik::test
