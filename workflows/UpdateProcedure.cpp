#include "workflows/UpdateProcedure.h"

#include <memory>
#include <optional>
#include <string>

#include "platform/Codepage.h"
#include "update_client/UpdateServerClient.h"
#include "wire/device/CommandPayloads.h"
#include "workflows/DeviceInfoText.h"
#include "workflows/PartTwoFetch.h"
#include "workflows/PartTwoWriting.h"
#include "workflows/ProgressRunBack.h"
#include "workflows/ReplyText.h"
#include "workflows/SignedDownload.h"
#include "workflows/UpdatePartOne.h"

namespace torvik {
namespace {

constexpr std::uint32_t kFailureShownMs = 5000;
constexpr std::uint32_t kSuccessBeepHz = 600;
constexpr std::uint32_t kSuccessBeepMs = 200;

template <std::size_t N>
void CopyPrefix(std::array<std::uint8_t, N>& field, std::span<const char> bytes) {
    field.fill(0);
    for (std::size_t i = 0; i < N && i < bytes.size(); ++i) field[i] = static_cast<std::uint8_t>(bytes[i]);
}

// The server client is released first, then the interface is told to leave
// programming and the link is closed; destruction of a link closes nothing.
void ReleaseUpdate(std::unique_ptr<CUpdateServerClient>& client, std::unique_ptr<CDeviceLink>& link) {
    client.reset();
    link->ResetWithCode00();
    link->Close();
    link.reset();
}

}  // namespace

void ReportUpdateSuccess(const WorkflowContext& context, std::uint32_t startTick) {
    context.controls.SetProgress(0);
    context.controls.ShowStatus(
        FormatElapsed(texts::kUpdateSucceededFormat, ElapsedBetween(startTick, context.clock.TickCount())));
    context.beep.Beep(kSuccessBeepHz, kSuccessBeepMs);
    context.clock.Sleep(kSuccessBeepMs);
    context.beep.Beep(kSuccessBeepHz, kSuccessBeepMs);
}

bool CUpdateProcedure::RunUpdate(std::uint32_t startTick, std::int32_t progressFrom, std::int32_t progressTo,
                                 bool prepareDevice) {
    IDialogControls& controls = context_.controls;
    IClock& clock = context_.clock;
    controls.ShowStatus(std::u16string(texts::kReadingDeviceInfo));
    if (progressFrom >= progressTo || progressFrom < 0 || progressTo > 100) return false;

    // A version name the wire's code page cannot carry would name another
    // version to the server: refused before the interface hears anything.
    const std::optional<std::string> selected = WideToAnsiExactly(controls.VersionText());
    if (!selected) {
        const std::u16string failure = FailureText(update_failure::kVersionNotEncodable);
        RunProgressBack(controls, clock, failure);
        controls.ShowStatus(failure);
        clock.Sleep(kFailureShownMs);
        return false;
    }

    auto link = std::make_unique<CDeviceLink>(context_.driver, clock, context_.latencyTimerMs);
    link->DisableTracing();
    auto client = std::make_unique<CUpdateServerClient>(context_.settings);

    UpdateIdentity identity;
    CopyPrefix(identity.selectedVersion, std::span<const char>(selected->data(), selected->size()));
    PartTwoReply partTwo;  // borrowed from the client's last exchange
    std::uint32_t refreshTick = 0;

    StepFailure failure = OpenAndIdentify(*link, prepareDevice, identity);
    if (!failure && context_.trust.Signed()) {
        // Everything is fetched and checked before the first write.
        HeldPartOne partOne;
        failure = FetchVerifiedFirmware(context_, *client, identity, partTwo, partOne);
        if (!failure) {
            refreshTick = clock.TickCount();
            if (!WriteHeldPartOne(context_, *link, partOne, startTick, refreshTick)) {
                failure = FailureText(update_failure::kPartOneFailed);
            }
        }
    } else if (!failure) {
        refreshTick = clock.TickCount();
        if (!UpdatePartOne(context_, *client, *link, identity, startTick, refreshTick)) {
            failure = FailureText(update_failure::kPartOneFailed);
        }
        if (!failure) failure = FetchPartTwo(controls, *client, identity, partTwo);
    }
    if (!failure && mode_.updateFontLibrary) {
        failure = WritePartTwo(context_, *link, partTwo, identity, startTick, refreshTick, progressFrom, progressTo);
    }
    if (!failure && mode_.updateParameters) {
        failure = WriteParameterPart(context_, *link, partTwo);
    }

    if (!failure) {
        ReportUpdateSuccess(context_, startTick);
        ReleaseUpdate(client, link);
        return true;
    }

    RunProgressBack(controls, clock, *failure);
    ReleaseUpdate(client, link);
    controls.ShowStatus(*failure);
    clock.Sleep(kFailureShownMs);
    return false;
}

StepFailure CUpdateProcedure::OpenAndIdentify(CDeviceLink& link, bool prepareDevice, UpdateIdentity& identity) {
    if (link.Open() != DeviceOk) return FailureText(update_failure::kDeviceNotFound);
    if (prepareDevice) {
        link.EnterBiosMode();
        link.SendWake();
        link.SendCode03();
    }

    DeviceTextBuffer buffer{};
    if (link.QueryInfo(kInfoSerialNumber, buffer) != DeviceOk) {
        return FailureText(update_failure::kSerialNumberUnread);
    }
    CopyPrefix(identity.serial, buffer);
    const std::u16string serial = EightBitText(std::span<const char>(buffer));

    buffer.fill('\0');
    if (link.QueryInfo(kInfoFirmwareVersion, buffer) != DeviceOk) {
        return FailureText(update_failure::kFirmwareVersionUnread);
    }
    CopyPrefix(identity.firmware, buffer);
    const std::u16string firmware = EightBitText(std::span<const char>(buffer));

    // The update reads no hardware version; its line stays empty.
    context_.controls.SetDeviceInfoText(DeviceInfoText(serial, firmware, u""));
    context_.controls.ShowStatus(std::u16string(texts::kDeviceInfoRead));
    return std::nullopt;
}

}  // namespace torvik
