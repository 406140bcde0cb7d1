#include "wire/device/CommandPayloads.h"
#include "wire/update/PartTwoLayoutRecord.h"
#include "workflows/RecordWriter.h"
#include "workflows/TextFormat.h"
#include "workflows/UpdateWorkflows.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {
namespace {

constexpr std::uint32_t kPartTwoArea = 1;
constexpr std::uint32_t kPartTwoRefreshMs = 300;

std::u16string UpdateFailed(int number) { return FormatNumbers(texts::kUpdateFailedFormat, {number}); }

}  // namespace

UpdateWorkflows::StepFailure UpdateWorkflows::WritePartTwo(CDeviceLink& link, const CServerRequest& request,
                                                           const PartTwoLayout& layout, const UpdateIdentity& identity,
                                                           std::uint32_t startTick, std::uint32_t& refreshTick,
                                                           std::int32_t progressFrom, std::int32_t progressTo) {
    if (link.BeginProgram(kPartTwoArea) != kDeviceOk) return UpdateFailed(7);
    if (link.PrepareProgram() != kDeviceOk) return UpdateFailed(8);

    const std::int64_t n =
        layout.firstRecord < layout.endRecord ? std::int64_t{layout.endRecord} - layout.firstRecord : 0;
    const std::int64_t span = std::int64_t{progressTo} - progressFrom;
    for (std::int64_t i = 0; i < n; ++i) {
        const auto position = static_cast<int>(progressFrom + (i * span) / n);
        controls_.SetProgress(position);
        if (TicksSince(refreshTick, clock_.TickCount()) > kPartTwoRefreshMs) {
            controls_.ShowStatus(
                FormatElapsed(texts::kPartTwoProgressFormat, ElapsedBetween(startTick, clock_.TickCount())));
            refreshTick = clock_.TickCount();
            link.ShowProgress(static_cast<std::uint8_t>(position));
        }
        const auto index = static_cast<std::int32_t>(layout.firstRecord + i);
        if (!WriteRecordWithRetries(link, clock_, request.Reply(index), kPartTwoRetries)) return UpdateFailed(9);
    }
    if (link.EndProgram() != kDeviceOk) return UpdateFailed(10);

    // A short record 0 asks for the chosen version to be recorded in the interface.
    if (static_cast<std::size_t>(request.ReplyLength(0)) < kVersionWritingRecordZeroBytes)
        link.WriteInfo(kInfoFirmwareVersion, kTagFirmwareVersion, identity.selectedVersion);
    return std::nullopt;
}

UpdateWorkflows::StepFailure UpdateWorkflows::WriteParameterPart(CDeviceLink& link, const CServerRequest& request,
                                                                 const PartTwoLayout& layout,
                                                                 const ParameterBlock& parameters) {
    if (link.ResetWithCode2B() != kDeviceOk) return std::u16string();
    link.SendWake();
    if (link.WriteInfo(kInfoParameterBlock, kTagParameterBlock, parameters.Bytes()) != kDeviceOk)
        return std::u16string();
    if (link.BeginProgram(kPartTwoArea) != kDeviceOk) return UpdateFailed(7);
    if (link.PrepareProgram() != kDeviceOk) return UpdateFailed(8);
    for (auto index = static_cast<std::int32_t>(layout.endRecord); index < request.replyCount; ++index) {
        if (!WriteRecordWithRetries(link, clock_, request.Reply(index), kPartTwoRetries)) return UpdateFailed(9);
    }
    if (link.EndProgram() != kDeviceOk) return UpdateFailed(10);
    return std::nullopt;
}

}  // namespace torvik
