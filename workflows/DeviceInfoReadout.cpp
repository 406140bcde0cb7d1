#include "workflows/DeviceInfoReadout.h"

#include <optional>
#include <stop_token>

#include "device/DeviceLink.h"
#include "wire/device/CommandPayloads.h"
#include "workflows/DeviceInfoText.h"
#include "workflows/DeviceSession.h"
#include "workflows/ReplyText.h"
#include "workflows/StageProgress.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {
namespace {

// QueryInfo of `selector` into a zeroed buffer: its text, or nothing when refused.
std::optional<std::u16string> Query(CDeviceLink& link, std::uint8_t selector) {
    DeviceTextBuffer buffer{};
    if (link.QueryInfo(selector, buffer) != DeviceOk) return std::nullopt;
    return EightBitText(std::span<const char>(buffer));
}

// Open, ResetLink and the three queries; the first failure ends them.
std::optional<ReadoutFailure> Read(CDeviceLink& link, const std::stop_token& stop, CStageProgress& progress,
                                   DeviceInfo& device) {
    if (link.Open() != DeviceOk) return ReadoutFailure::DeviceNotFound;
    progress.SetTotal(3);
    // A link that does not come back fails the first query.
    link.ResetLink();
    if (stop.stop_requested()) return ReadoutFailure::Interrupted;
    const std::optional<std::u16string> serial = Query(link, kInfoSerialNumber);
    if (!serial) return ReadoutFailure::SerialNumberUnread;
    progress.Add(1);
    if (stop.stop_requested()) return ReadoutFailure::Interrupted;
    const std::optional<std::u16string> firmware = Query(link, kInfoFirmwareVersion);
    if (!firmware) return ReadoutFailure::FirmwareVersionUnread;
    progress.Add(1);
    if (stop.stop_requested()) return ReadoutFailure::Interrupted;
    // An interface without a hardware version still counts as read.
    device = DeviceInfo{*serial, *firmware, Query(link, kInfoHardwareVersion).value_or(u"")};
    progress.Add(1);
    return std::nullopt;
}

}  // namespace

DeviceInfoOutcome CDeviceInfoReadout::ReadDeviceInfo() {
    DeviceInfoOutcome outcome;
    CStageProgress progress(context_.progress, TaskStage::DeviceInfo);
    {
        CDeviceSession session(context_, SessionEnd::SendCode00);
        context_.controls.SetDeviceInfoText(u"");
        outcome.failure = Read(session.Link(), context_.stop, progress, outcome.device);
    }
    if (!outcome.Succeeded()) return outcome;
    const DeviceInfo& device = outcome.device;
    context_.controls.SetDeviceInfoText(DeviceInfoText(device.serial, device.firmware, device.hardware));
    context_.controls.ShowStatus(std::u16string(texts::kDeviceInfoRead));
    return outcome;
}

}  // namespace torvik
