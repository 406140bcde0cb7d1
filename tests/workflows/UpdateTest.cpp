// A firmware update through UpdateTask and RunUpdate: what reaches the
// interface, what the dialog shows, and the progress arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/workflows/UpdateRig.h"
#include "workflows/DeviceInfoReadout.h"
#include "workflows/TextFormat.h"
#include "workflows/UpdateProcedure.h"
#include "workflows/WorkflowTexts.h"

namespace torvik::test {
namespace {

using Kind = DialogCall::Kind;
using Strings = std::vector<std::string>;

// True when `part` appears in `whole` in this order (not necessarily adjacent).
template <typename T>
bool InOrder(const std::vector<T>& whole, const std::vector<T>& part) {
    auto at = whole.begin();
    for (const T& item : part) {
        at = std::find(at, whole.end(), item);
        if (at == whole.end()) return false;
        // Stepping one past each match keeps a single element of `whole` from satisfying two
        // entries of `part`, so {a, b, a} contains {a, a} but not {b, b}.
        ++at;
    }
    // An empty `part` passes, because the loop never runs.
    return true;
}

TEST(Update, FullUpdateWritesEveryPartAndReportsTwice) {
    // The shape gives a 200000-byte part one, 20 part-two records and 3 parameter records, so
    // every part has data to write.
    UpdateRig rig({.partOneBytes = 200000, .partTwoRecords = 20, .parameterRecords = 3});
    // The start tick is taken before the update so that the elapsed time in the final status can
    // be rebuilt from the same origin.
    const std::uint32_t start = rig.clock.TickCount();
    rig.Update(true, true);

    // Part one in area 2, part two and the parameter part in area 1.
    const auto runs = rig.device.ProgramRuns();
    // This is an ASSERT rather than an EXPECT because the checks below index runs[0] to runs[2].
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].area, 2u);
    EXPECT_EQ(runs[0].bytes, rig.version.partOne);
    EXPECT_EQ(runs[1].area, 1u);
    EXPECT_EQ(runs[1].bytes, Joined(rig.version.partTwoRecords));
    EXPECT_EQ(runs[2].area, 1u);
    EXPECT_EQ(runs[2].bytes, Joined(rig.version.parameterRecords));
    // A run counts only if it was both prepared and completed; the bytes alone would not show an
    // interrupted run.
    for (const auto& run : runs) EXPECT_TRUE(run.prepared && run.completed);

    const auto info = rig.device.InfoRecords();
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].selector, 133);
    EXPECT_EQ(info[0].tag, 3);
    EXPECT_EQ(info[0].data, Text("V3.01"));
    EXPECT_EQ(info[1].selector, 129);
    EXPECT_EQ(info[1].tag, 2);
    EXPECT_EQ(info[1].data, rig.version.parameterBlock);
    EXPECT_EQ(rig.device.FirmwareVersion(), "V3.01");

    // Skeleton drops the data-block and progress words, so this sequence does not change with the
    // number of blocks the part sizes produce.
    EXPECT_EQ(Skeleton(rig.device), (Strings{"ctl 1A", "ctl 03", "A1 01", "A1 85",                 //
                                             "A5 02", "AB", "A6",                                  // part one
                                             "A5 01", "AB", "A6", "A0 85",                         // part two
                                             "ctl 2B", "A0 81", "A5 01", "AB", "A6", "ctl 00"}));  // parameters
    // The link must be closed again once the task has ended.
    EXPECT_FALSE(rig.device.IsOpen());

    // The readout shown during the update still has the device's old version, V1.00, and an empty
    // hardware version.
    EXPECT_EQ(rig.dialog.DeviceInfo(), u"序列号：\r\nTV12345678\r\n\r\n固件版本：\r\nV1.00\r\n\r\n硬件版本：\r\n");
    const auto statuses = rig.dialog.Calls(Kind::ShowStatus);
    ASSERT_GE(statuses.size(), 2u);
    // The expected success text is rebuilt from the tick of the last status call, so it matches
    // only if the elapsed time counts from `start`.
    const std::u16string done =
        FormatElapsed(texts::kUpdateSucceededFormat, ElapsedBetween(start, statuses.back().tick));
    EXPECT_EQ(statuses.back().text, done);
    // InOrder lets the progress statuses fall between these milestone texts.
    EXPECT_TRUE(InOrder(
        rig.dialog.Statuses(),
        std::vector<std::u16string>{u"正在获取设备信息...", u"获取设备信息成功", u"第一部分升级,正在与服务器通讯...",
                                    u"第二部分升级,正在与服务器通讯...", u"第二部分准备更新..."}));
    // The success text appears twice, once per report the test name refers to. This matches the
    // four beeps below, which come as two pairs.
    EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(),
                            [](const DialogCall& c) { return c.text.starts_with(u"更新成功. ("); }),
              2);
    // There are four beeps, each with the arguments 600 and 200.
    EXPECT_EQ(rig.beep.Beeps(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>(4, {600, 200})));
    // The bar ends at 0.
    EXPECT_EQ(rig.dialog.Position(), 0);
    EXPECT_TRUE(rig.dialog.Calls(Kind::ShowFailure).empty());

    const auto enables = rig.dialog.Calls(Kind::SetControlsEnabled);
    ASSERT_EQ(enables.size(), 2u);
    // Exactly two SetControlsEnabled calls bracket the task: one is the first dialog call and the
    // other is the last. The last one, with value 1, re-enables the controls.
    EXPECT_EQ(enables.front().order, rig.dialog.Calls().front().order);
    EXPECT_EQ(enables.back().order, rig.dialog.Calls().back().order);
    EXPECT_EQ(enables.back().value, 1);

    // The new version is what a readout shows afterwards.
    ASSERT_TRUE(CDeviceInfoReadout(rig.workflows->Context()).ReadDeviceInfo().Succeeded());
    EXPECT_NE(rig.dialog.DeviceInfo().find(u"固件版本：\r\nV3.01\r\n"), std::u16string::npos);
}

// What the update gives back and what its observer saw: the bytes of each
// part written, the identity read, the version, the stages in order, each
// written part ending with all its bytes and never more. Part one is 199 KiB,
// whose bar passes 100.
TEST(Update, OutcomeAndProgressCountTheBytesOfEachPart) {
    using S = TaskStage;
    struct Case {
        const char* name;
        bool fontLibrary, parameters;
        std::vector<TaskStage> stages;
    };
    // Even without part two or parameters, the stages include PartTwo, because the part-two
    // exchange is always made; the parameter stage appears only when parameters are chosen.
    const Case cases[] = {
        {"everything", true, true, {S::DeviceInfo, S::PartOne, S::PartTwo, S::Parameters}},
        {"part one only", false, false, {S::DeviceInfo, S::PartOne, S::PartTwo}},
        {"parameter part", false, true, {S::DeviceInfo, S::PartOne, S::PartTwo, S::Parameters}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Part one is 199 * 1024 = 203776 bytes.
        UpdateRig rig({.partOneBytes = 199 * 1024, .partTwoRecords = 5, .parameterRecords = 3});
        const UpdateOutcome outcome = rig.Update(c.fontLibrary, c.parameters);
        ASSERT_TRUE(outcome.Succeeded());
        EXPECT_EQ(outcome.version, u"V3.01");
        EXPECT_EQ(outcome.device, (DeviceInfo{u"TV12345678", u"V1.00", u""}));
        // stageReached is the last stage the case expects, so it is PartTwo when parameters are
        // left out.
        EXPECT_EQ(outcome.stageReached, c.stages.back());
        const std::uint64_t partOne = rig.version.partOne.size();
        const std::uint64_t partTwo = Joined(rig.version.partTwoRecords).size();
        const std::uint64_t parameters = Joined(rig.version.parameterRecords).size();
        EXPECT_EQ(outcome.partOneBytes, partOne);
        // A part that was not chosen reports 0 bytes even though its stage may have been reached.
        EXPECT_EQ(outcome.partTwoBytes, c.fontLibrary ? partTwo : 0u);
        EXPECT_EQ(outcome.parameterBytes, c.parameters ? parameters : 0u);
        // The time the task's last report shows.
        EXPECT_EQ(rig.dialog.Status(),
                  FormatElapsed(texts::kUpdateSucceededFormat, ElapsedBetween(0, outcome.elapsedMs)));

        const auto positions = rig.dialog.ProgressPositions();
        // The maximum is taken over every SetProgress of the run, and it is expected to pass 100
        // rather than be clamped.
        EXPECT_EQ(*std::max_element(positions.begin(), positions.end()), 199) << "the bar as specified";
        EXPECT_EQ(rig.progress.Stages(), c.stages);
        // No progress event may report more done than its total.
        for (const ProgressEvent& event : rig.progress.Events()) EXPECT_LE(event.done, event.total);
        // For each written part, the last event has done equal to total equal to the part's size,
        // so the count ends exactly on the part's bytes.
        EXPECT_EQ(rig.progress.Last(S::PartOne), (ProgressEvent{S::PartOne, partOne, partOne}));
        if (c.fontLibrary) {
            EXPECT_EQ(rig.progress.Last(S::PartTwo), (ProgressEvent{S::PartTwo, partTwo, partTwo}));
        }
        if (c.parameters) {
            EXPECT_EQ(rig.progress.Last(S::Parameters), (ProgressEvent{S::Parameters, parameters, parameters}));
        }
    }
}

TEST(Update, RepliesCutWithAnOrderlyCloseAreResumedAndWrittenWhole) {
    UpdateRig rig({.partOneBytes = 200000, .partTwoRecords = 20, .parameterRecords = 3});
    // Every attempt at a reply of more than 2 KiB brings only half of what is
    // left (its head always among it), then the server closes in order.
    rig.scripted->CutReplies([](std::size_t rest) { return rest > 2048 ? rest / 2 : rest; });
    rig.Update(true, true);

    // The cut replies must not surface as a failure; they are resumed instead.
    EXPECT_TRUE(rig.dialog.Calls(Kind::ShowFailure).empty());
    const auto runs = rig.device.ProgramRuns();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].bytes, rig.version.partOne);
    EXPECT_EQ(runs[1].bytes, Joined(rig.version.partTwoRecords));
    EXPECT_EQ(runs[2].bytes, Joined(rig.version.parameterRecords));
    EXPECT_EQ(rig.device.FirmwareVersion(), "V3.01");
    // The chunk and the part-two replies were fetched in several attempts.
    for (const std::uint8_t kind : {std::uint8_t{0x02}, std::uint8_t{0x07}}) {
        const auto requests = rig.RequestsOfKind(kind);
        EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const ParsedRequest& r) {
            return r.resumeOffset > 0;
        })) << int{kind};
    }
}

// The buttons choose the parts; part one is always written, and the part-two
// exchange is always made.
TEST(Update, ButtonFlagsChooseTheParts) {
    struct Case {
        const char* button;
        bool fontLibrary, parameters;
        std::vector<std::uint32_t> areas;
        std::vector<std::uint8_t> infoSelectors;
    };
    // The button labels serve only as failure messages.
    const std::vector<Case> cases = {
        {"1001", true, true, {2, 1, 1}, {133, 129}},
        {"1018", true, false, {2, 1}, {133}},
        {"1019", false, false, {2}, {}},
        {"1020", false, true, {2, 1}, {129}},
    };
    for (const Case& c : cases) {
        UpdateRig rig;
        rig.Update(c.fontLibrary, c.parameters);
        std::vector<std::uint32_t> areas;
        for (const auto& run : rig.device.ProgramRuns()) areas.push_back(run.area);
        std::vector<std::uint8_t> selectors;
        for (const auto& record : rig.device.InfoRecords()) selectors.push_back(record.selector);
        EXPECT_EQ(areas, c.areas) << c.button;
        EXPECT_EQ(selectors, c.infoSelectors) << c.button;
        // There is exactly one part-two request even when neither part two nor parameters is
        // chosen.
        EXPECT_EQ(rig.RequestsOfKind(0x07).size(), 1u) << c.button;
        // The last run is the last chosen part: parameters if chosen, else part two if chosen,
        // else part one.
        EXPECT_EQ(rig.device.ProgramRuns().back().bytes,
                  c.parameters ? Joined(rig.version.parameterRecords)
                               : (c.fontLibrary ? Joined(rig.version.partTwoRecords) : rig.version.partOne))
            << c.button;
        // All four beeps happen whichever parts are chosen.
        EXPECT_EQ(rig.beep.Beeps().size(), 4u) << c.button;
    }
}

TEST(Update, ShortRecordZeroRecordsTheChosenVersion) {
    // Record-zero sizes below 10 get the chosen version recorded; 10 or more leave the device's
    // version unrecorded. Both sides of that boundary are tried.
    for (const std::size_t recordZero : {0u, 9u, 10u, 40u}) {
        UpdateRig rig({.recordZeroBytes = recordZero});
        rig.Update(true, false);
        const auto info = rig.device.InfoRecords();
        // When recorded, the version is the only info record, since parameters are off. It is
        // written after part two's EndProgram and just before the final `ctl 00`.
        if (recordZero < 10) {
            ASSERT_EQ(info.size(), 1u) << recordZero;
            EXPECT_EQ(info[0].data, Text("V3.01"));
            EXPECT_EQ(Skeleton(rig.device).back(), "ctl 00");
            const Strings skeleton = Skeleton(rig.device);
            EXPECT_EQ(skeleton[skeleton.size() - 2], "A0 85") << "right after part two's EndProgram";
        } else {
            EXPECT_TRUE(info.empty()) << recordZero;
            // With no info record written, the device keeps its old version.
            EXPECT_EQ(rig.device.FirmwareVersion(), "V1.00");
        }
    }
}

TEST(Update, IdentityFieldsInEveryFirmwareRequest) {
    struct Case {
        std::string serial;
        std::u16string chosen;
        Bytes serialField;
        Bytes versionField;
    };
    // A serial longer than 10 characters is cut to 10 and shorter ones are zero-padded to 10
    // bytes; the version field is cut or padded to 5 bytes. The rig's server substitutes its own
    // version into field 6, so "V1" and "V2.345" are still answered.
    const std::vector<Case> cases = {
        {"TV12345678", u"V3.01", Text("TV12345678"), Text("V3.01")},
        {"SN1", u"V1", Bytes{'S', 'N', '1', 0, 0, 0, 0, 0, 0, 0}, Bytes{'V', '1', 0, 0, 0}},
        {"TV1234567890AB", u"V2.345", Text("TV12345678"), Text("V2.34")},
    };
    for (const Case& c : cases) {
        UpdateRig rig;
        rig.device.SetSerial(c.serial);
        rig.Choose(c.chosen);
        rig.Update(true, true);
        const auto requests = rig.scripted->Requests();
        ASSERT_GE(requests.size(), 3u) << c.serial;
        for (const auto& request : requests) {
            const std::uint8_t kind = KindOf(request);
            // Part-two requests carry 7 fields and all others 9, which is why fields 7 and 8 are
            // read only from non-0x07 requests.
            ASSERT_EQ(request.fields.size(), kind == 0x07 ? 7u : 9u) << c.serial;
            EXPECT_EQ(request.fields[3], Text("ch"));
            EXPECT_EQ(request.fields[4], c.serialField) << c.serial;
            // Field 5 carries the device's current firmware version, not the chosen one.
            EXPECT_EQ(request.fields[5], Text("V1.00")) << c.serial;
            EXPECT_EQ(request.fields[6], c.versionField) << c.serial;
        }
        // The exchange opens with a kind-0x03 request whose words 7 and 8 are zero, and it ends
        // with the part-two request.
        EXPECT_EQ(KindOf(requests.front()), 0x03);
        EXPECT_EQ(FieldWord(requests.front(), 7), 0u);
        EXPECT_EQ(FieldWord(requests.front(), 8), 0u);
        EXPECT_EQ(KindOf(requests.back()), 0x07);
    }
}

TEST(Update, PartOneChunkRequests) {
    struct Case {
        std::size_t size;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> chunks;
    };
    // Words 7 and 8 are offset and length, with chunks of at most 1048576 bytes. For example, 3 *
    // 1048576 + 5 splits into three full chunks and a 5-byte tail at 3145728.
    const std::vector<Case> cases = {
        {1048576, {{0, 1048576}}},
        {1048577, {{0, 1048576}, {1048576, 1}}},
        {3 * 1048576 + 5, {{0, 1048576}, {1048576, 1048576}, {2097152, 1048576}, {3145728, 5}}},
    };
    for (const Case& c : cases) {
        UpdateRig rig({.partOneBytes = c.size});
        rig.Update(false, false);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> chunks;
        for (const auto& request : rig.RequestsOfKind(0x02))
            chunks.emplace_back(FieldWord(request, 7), FieldWord(request, 8));
        EXPECT_EQ(chunks, c.chunks) << c.size;
        // However the part is split, area 2 must hold part one byte for byte.
        EXPECT_EQ(rig.device.ProgrammedBytes(2), rig.version.partOne) << c.size;
    }
}

TEST(Update, PartOneProgressOfOneMebibyte) {
    UpdateRig rig({.partOneBytes = 1048576});
    rig.Update(false, false);
    const auto positions =
        rig.ProgressBetween(u"第一部分升级,正在与服务器通讯...", u"第二部分升级,正在与服务器通讯...");
    // There are 1024 SetProgress calls for 1024 KiB. The expected values fit (r + 1) / 10
    // truncated: r = 8 gives 0, r = 9 gives 1, r = 999 gives 100, and r = 1023 gives 102.
    ASSERT_EQ(positions.size(), 1024u);
    for (std::size_t r = 0; r < 9; ++r) EXPECT_EQ(positions[r], 0) << r;
    EXPECT_EQ(positions[9], 1);
    EXPECT_EQ(positions[999], 100);
    EXPECT_EQ(positions.back(), 102);
}

TEST(Update, SmallPartOneShowsItsShareOfBytes) {
    UpdateRig rig({.partOneBytes = 3000});
    rig.Update(false, false);
    // For 3000 bytes, the values fit done * 100 / 3000 truncated: 1024 gives 34, 2048 gives 68,
    // and 3000 gives 100.
    EXPECT_EQ(rig.ProgressBetween(u"第一部分升级,正在与服务器通讯...", u"第二部分升级,正在与服务器通讯..."),
              (std::vector<int>{34, 68, 100}));
}

TEST(Update, PartTwoProgressSpansTheBar) {
    UpdateRig rig({.partTwoRecords = 4});
    rig.Update(true, true);
    // 0, 25, 50, 75 for part two; the parameter part leaves the bar; 0 at success.
    EXPECT_EQ(rig.ProgressBetween(u"第二部分准备更新...", u"\x01"), (std::vector<int>{0, 25, 50, 75, 0, 0}));
}

TEST(Update, RunUpdateSpansOnlyItsShareOfTheBar) {
    UpdateRig rig({.partTwoRecords = 4});
    // Part two is chosen without parameters, so after the four record positions only the final 0
    // follows.
    const UpdateChoice choice = rig.Clicked(true, false);
    CUpdateProcedure update(rig.workflows->Context(), choice);
    ASSERT_TRUE(update.RunUpdate(rig.clock.TickCount(), 20, 60, true).Succeeded());
    // With the span 20..60 and four records, the positions are 20 + r * 40 / 4, giving 20, 30, 40
    // and 50.
    EXPECT_EQ(rig.ProgressBetween(u"第二部分准备更新...", u"\x01"), (std::vector<int>{20, 30, 40, 50, 0}));
}

TEST(Update, EmptyPartsStillRunTheirProgrammingCommands) {
    UpdateRig rig({.partTwoRecords = 0, .parameterRecords = 0});
    rig.Update(true, true);
    // Parts with no records still produce the same prepare, write and finish commands as the full
    // update.
    EXPECT_EQ(Skeleton(rig.device), (Strings{"ctl 1A", "ctl 03", "A1 01", "A1 85", "A5 02", "AB", "A6",  //
                                             "A5 01", "AB", "A6", "A0 85",                               //
                                             "ctl 2B", "A0 81", "A5 01", "AB", "A6", "ctl 00"}));
    EXPECT_TRUE(rig.dialog.Status().starts_with(u"更新成功. ("));
}

TEST(Update, InvalidSpanReturnsBeforeAnyTraffic) {
    struct Case {
        std::int32_t from, to;
    };
    // The span is rejected when empty, above 100, negative or reversed.
    for (const Case& c : std::vector<Case>{{50, 50}, {0, 101}, {-1, 100}, {60, 40}}) {
        UpdateRig rig;
        const UpdateOutcome outcome = CUpdateProcedure(rig.workflows->Context(), rig.Clicked(false, false))
                                          .RunUpdate(rig.clock.TickCount(), c.from, c.to, true);
        EXPECT_EQ(outcome.failure, UpdateFailure::ProgressSpanInvalid) << c.from << ".." << c.to;
        // Only the first status is shown; the check happens before the device is opened, before
        // any request and before any beep.
        EXPECT_EQ(rig.dialog.Statuses(), std::vector<std::u16string>{u"正在获取设备信息..."});
        EXPECT_EQ(rig.device.OpenAttempts(), 0u);
        EXPECT_TRUE(rig.scripted->Requests().empty());
        EXPECT_TRUE(rig.beep.Beeps().empty());
    }
}

// Status texts and ShowProgress at most once a second in part one and once
// every 300 ms in part two, measured on the clock that the slow interface
// advances.
TEST(Update, StatusRefreshSpacing) {
    // Part one is 150 KiB, with 60 part-two records and 1 parameter record. The 40 ms reply delay
    // advances the clock, so the run lasts long enough for several refreshes in each part.
    UpdateRig rig({.partOneBytes = 150 * 1024, .partTwoRecords = 60, .parameterRecords = 1});
    rig.device.SetReplyDelay(40);
    const std::uint32_t start = rig.clock.TickCount();
    rig.Update(true, true);
    ASSERT_TRUE(rig.dialog.Status().starts_with(u"更新成功. ("));

    std::uint32_t identified = 0;
    std::vector<std::uint32_t> partOne, partTwo;
    // `position` follows the latest SetProgress, so each refresh records the bar as it stood at
    // that moment.
    int position = 0;
    std::vector<std::uint8_t> shown;  // the bar at each refresh, as the interface gets it
    for (const auto& call : rig.dialog.Calls()) {
        if (call.kind == Kind::SetProgress) position = call.value;
        if (call.kind != Kind::ShowStatus) continue;
        if (call.text == u"获取设备信息成功") identified = call.tick;
        // Written out here, not taken from the code's constants, so a slip in either shows.
        const std::u16string_view partOneFormat = u"正在更新第一部分，已用时间： %d 分 %d 秒";
        const std::u16string_view partTwoFormat = u"正在更新第二部分，已用时间： %d 分 %d 秒";
        for (const auto format : {partOneFormat, partTwoFormat}) {
            // The first 9 code units come before the elapsed time and already tell the two formats
            // apart, so any elapsed value matches its format.
            if (call.text.starts_with(format.substr(0, 9))) {
                // Elapsed time counts from the start of the task, not from the last refresh.
                EXPECT_EQ(call.text, FormatElapsed(format, ElapsedBetween(start, call.tick)));
                (format == partOneFormat ? partOne : partTwo).push_back(call.tick);
                // The bar can exceed 100, so it is clamped before being compared with the byte
                // values the interface keeps.
                shown.push_back(static_cast<std::uint8_t>(std::min(position, 100)));
            }
        }
    }
    ASSERT_GE(partOne.size(), 3u);
    ASSERT_GE(partTwo.size(), 3u);
    // The gaps are strictly greater: more than 1000 ms from identification to the first part-one
    // refresh and between part-one refreshes, and more than 300 ms between part-two refreshes.
    EXPECT_GT(partOne.front() - identified, 1000u);
    for (std::size_t i = 1; i < partOne.size(); ++i) EXPECT_GT(partOne[i] - partOne[i - 1], 1000u);
    for (std::size_t i = 1; i < partTwo.size(); ++i) EXPECT_GT(partTwo[i] - partTwo[i - 1], 300u);
    // The interface's progress history must equal the clamped bar at each refresh, so ShowProgress
    // is sent exactly when a status refresh is made.
    EXPECT_EQ(rig.device.Device().ProgressHistory(), shown);
}

// Each pair: two beeps 200 ms apart, RunUpdate's before the link is closed.
TEST(Update, BeepsComeBeforeTheLinkIsClosed) {
    // The probe records, at each beep, whether the interface is open and the clock tick. It stands
    // in for rig.beep in a separate CUpdateWorkflows built over the rig's dialog, device, clock
    // and server port.
    struct ProbeBeep final : IBeep {
        CSimulatedInterface* device = nullptr;
        IClock* clock = nullptr;
        std::vector<bool> open;
        std::vector<std::uint32_t> ticks;
        void Beep(std::uint32_t, std::uint32_t) override {
            open.push_back(device->IsOpen());
            ticks.push_back(clock->TickCount());
        }
    };
    UpdateRig rig;
    ProbeBeep probe;
    probe.device = &rig.device;
    probe.clock = &rig.clock;
    CUpdateWorkflows workflows(rig.dialog, rig.device, rig.clock, probe,
                               WorkflowHarness::Loopback(rig.scripted->Port()), FirmwareTrust{});
    workflows.UpdateTask(rig.Clicked(true, true));
    // The first pair sounds with the link open and the second pair after it has closed.
    EXPECT_EQ(probe.open, (std::vector<bool>{true, true, false, false}));
    ASSERT_EQ(probe.ticks.size(), 4u);
    // Within each pair the beeps are exactly 200 ms apart on the shared clock.
    EXPECT_EQ(probe.ticks[1] - probe.ticks[0], 200u);
    EXPECT_EQ(probe.ticks[3] - probe.ticks[2], 200u);
}

}  // namespace
}  // namespace torvik::test
