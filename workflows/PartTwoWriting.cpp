#include "workflows/PartTwoWriting.h"

#include "wire/device/CommandPayloads.h"
#include "workflows/RecordWriter.h"
#include "workflows/TextFormat.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {
namespace {

constexpr std::uint32_t kPartTwoArea = 1;
constexpr std::uint32_t kPartTwoRefreshMs = 300;

}  // namespace

StepFailure WritePartTwo(const WorkflowContext& context, CDeviceLink& link, const PartTwoReply& reply,
                         const UpdateIdentity& identity, std::uint32_t startTick, std::uint32_t& refreshTick,
                         std::int32_t progressFrom, std::int32_t progressTo) {
    IClock& clock = context.clock;
    if (link.BeginProgram(kPartTwoArea) != DeviceOk) return FailureText(update_failure::kBeginProgramRefused);
    if (link.PrepareProgram() != DeviceOk) return FailureText(update_failure::kPrepareProgramRefused);

    const auto n = static_cast<std::int64_t>(reply.partTwo.size());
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
        if (!WriteRecordWithRetries(link, clock, reply.partTwo[static_cast<std::size_t>(i)], kPartTwoRetries)) {
            return FailureText(update_failure::kRecordRefused);
        }
    }
    if (link.EndProgram() != DeviceOk) return FailureText(update_failure::kEndProgramRefused);

    if (reply.WritesVersion()) link.WriteInfo(kInfoFirmwareVersion, kTagFirmwareVersion, identity.selectedVersion);
    return std::nullopt;
}

StepFailure WriteParameterPart(const WorkflowContext& context, CDeviceLink& link, const PartTwoReply& reply) {
    if (link.ResetWithCode2B() != DeviceOk) return std::u16string();
    link.SendWake();
    if (link.WriteInfo(kInfoParameterBlock, kTagParameterBlock, reply.parameterBlock) != DeviceOk)
        return std::u16string();
    if (link.BeginProgram(kPartTwoArea) != DeviceOk) return FailureText(update_failure::kBeginProgramRefused);
    if (link.PrepareProgram() != DeviceOk) return FailureText(update_failure::kPrepareProgramRefused);
    for (const auto record : reply.parameterPart) {
        if (!WriteRecordWithRetries(link, context.clock, record, kPartTwoRetries)) {
            return FailureText(update_failure::kRecordRefused);
        }
    }
    if (link.EndProgram() != DeviceOk) return FailureText(update_failure::kEndProgramRefused);
    return std::nullopt;
}

}  // namespace torvik
