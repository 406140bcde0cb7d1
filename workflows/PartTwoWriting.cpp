#include "workflows/PartTwoWriting.h"

#include "wire/device/CommandPayloads.h"
#include "wire/update/PartTwoLayoutRecord.h"
#include "workflows/RecordWriter.h"
#include "workflows/TextFormat.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {
namespace {

constexpr std::uint32_t kPartTwoArea = 1;
constexpr std::uint32_t kPartTwoRefreshMs = 300;

}  // namespace

StepFailure WritePartTwo(const WorkflowContext& context, CDeviceLink& link, const CServerRequest& request,
                         const PartTwoLayout& layout, const UpdateIdentity& identity, std::uint32_t startTick,
                         std::uint32_t& refreshTick, std::int32_t progressFrom, std::int32_t progressTo) {
    IClock& clock = context.clock;
    if (link.BeginProgram(kPartTwoArea) != kDeviceOk) return FailureText(update_failure::kBeginProgramRefused);
    if (link.PrepareProgram() != kDeviceOk) return FailureText(update_failure::kPrepareProgramRefused);

    const std::int64_t n =
        layout.firstRecord < layout.endRecord ? std::int64_t{layout.endRecord} - layout.firstRecord : 0;
    const std::int64_t span = std::int64_t{progressTo} - progressFrom;
    for (std::int64_t i = 0; i < n; ++i) {
        const auto position = static_cast<int>(progressFrom + (i * span) / n);
        context.controls.SetProgress(position);
        if (TicksSince(refreshTick, clock.TickCount()) > kPartTwoRefreshMs) {
            context.controls.ShowStatus(
                FormatElapsed(texts::kPartTwoProgressFormat, ElapsedBetween(startTick, clock.TickCount())));
            refreshTick = clock.TickCount();
            link.ShowProgress(static_cast<std::uint8_t>(position));
        }
        const auto index = static_cast<std::int32_t>(layout.firstRecord + i);
        if (!WriteRecordWithRetries(link, clock, request.Reply(index), kPartTwoRetries)) {
            return FailureText(update_failure::kRecordRefused);
        }
    }
    if (link.EndProgram() != kDeviceOk) return FailureText(update_failure::kEndProgramRefused);

    // A short record 0 asks for the chosen version to be recorded in the interface.
    if (static_cast<std::size_t>(request.ReplyLength(0)) < kVersionWritingRecordZeroBytes)
        link.WriteInfo(kInfoFirmwareVersion, kTagFirmwareVersion, identity.selectedVersion);
    return std::nullopt;
}

StepFailure WriteParameterPart(const WorkflowContext& context, CDeviceLink& link, const CServerRequest& request,
                               const PartTwoLayout& layout, const ParameterBlock& parameters) {
    if (link.ResetWithCode2B() != kDeviceOk) return std::u16string();
    link.SendWake();
    if (link.WriteInfo(kInfoParameterBlock, kTagParameterBlock, parameters.Bytes()) != kDeviceOk)
        return std::u16string();
    if (link.BeginProgram(kPartTwoArea) != kDeviceOk) return FailureText(update_failure::kBeginProgramRefused);
    if (link.PrepareProgram() != kDeviceOk) return FailureText(update_failure::kPrepareProgramRefused);
    for (auto index = static_cast<std::int32_t>(layout.endRecord); index < request.replyCount; ++index) {
        if (!WriteRecordWithRetries(link, context.clock, request.Reply(index), kPartTwoRetries)) {
            return FailureText(update_failure::kRecordRefused);
        }
    }
    if (link.EndProgram() != kDeviceOk) return FailureText(update_failure::kEndProgramRefused);
    return std::nullopt;
}

}  // namespace torvik
