/*
 * Runs one firmware update from start to end. It checks the progress span and the version's wire
 * name, opens a device session and identifies the interface, then writes part one, part two and
 * the parameter part as the choice asks. It ends by reporting success or failure and releasing the
 * server client and then the session. OpenAndIdentify fills the identity that keys every server
 * request. Each stage gets its own CStageProgress, through which the context's progress sees
 * stages and bytes. Every return goes through `ended`.
 */
#include "workflows/UpdateProcedure.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "trace/Trace.h"
#include "update_client/UpdateServerClient.h"
#include "wire/device/CommandPayloads.h"
#include "workflows/DeviceInfoText.h"
#include "workflows/DeviceSession.h"
#include "workflows/PartTwoFetch.h"
#include "workflows/PartTwoWriting.h"
#include "workflows/ProgressRunBack.h"
#include "workflows/ReplyText.h"
#include "workflows/SignedDownload.h"
#include "workflows/StageProgress.h"
#include "workflows/TextFormat.h"
#include "workflows/UpdatePartOne.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {
namespace {

// How long a failure text stays up before RunUpdate returns; it is skipped for Interrupted.
constexpr std::uint32_t kFailureShownMs = 5000;
constexpr std::uint32_t kSuccessBeepHz = 600;
constexpr std::uint32_t kSuccessBeepMs = 200;

// Zero-fills `field`, then copies at most N bytes, so a shorter source leaves zero padding and a
// longer one is cut. For example, N=4 with three bytes gives those three and one zero.
template <std::size_t N>
void CopyPrefix(std::array<std::uint8_t, N>& field, std::span<const char> bytes) {
    field.fill(0);
    for (std::size_t i = 0; i < N && i < bytes.size(); ++i) field[i] = static_cast<std::uint8_t>(bytes[i]);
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

// Polled only between stages, so a stop takes effect at the next such check.
std::optional<UpdateFailure> CUpdateProcedure::Stopped() const {
    if (context_.stop.stop_requested()) return UpdateFailure::Interrupted;
    return std::nullopt;
}

UpdateOutcome CUpdateProcedure::RunUpdate(std::uint32_t startTick, std::int32_t progressFrom, std::int32_t progressTo,
                                          bool prepareDevice) {
    IDialogControls& controls = context_.controls;
    IClock& clock = context_.clock;
    UpdateOutcome outcome;
    outcome.version = choice_.version.text;
    // Every exit sets the failure and the elapsed time together through this lambda.
    const auto ended = [&](std::optional<UpdateFailure> failure) {
        outcome.failure = failure;
        outcome.elapsedMs = clock.TickCount() - startTick;
        return outcome;
    };

    controls.ShowStatus(std::u16string(texts::kReadingDeviceInfo));
    // Checked before anything is opened. For example, 40..40, -1..50 and 10..101 all fail, and
    // 0..100 passes.
    if (progressFrom >= progressTo || progressFrom < 0 || progressTo > 100) {
        return ended(UpdateFailure::ProgressSpanInvalid);
    }
    CStageProgress identifying(context_.progress, TaskStage::DeviceInfo);

    // A version name the wire's code page cannot carry would name another
    // version to the server: refused before the interface hears anything.
    if (!choice_.version.wire) {
        // Shown like a late failure, but with no session or client to release yet.
        const std::u16string text = FailureText(UpdateFailure::VersionNotEncodable);
        RunProgressBack(controls, clock, text);
        controls.ShowStatus(text);
        clock.Sleep(kFailureShownMs);
        return ended(UpdateFailure::VersionNotEncodable);
    }
    // Nothing is open yet, so nothing needs letting go.
    if (std::optional<UpdateFailure> stopped = Stopped()) return ended(stopped);

    CDeviceSession session(context_, SessionEnd::ResetWithCode00);
    CDeviceLink& link = session.Link();
    // Turned off before Open, since the open is not to be traced.
    link.DisableTracing();
    // Held by pointer so that the release can free it before the session ends.
    auto client = std::make_unique<CUpdateServerClient>(context_.settings);

    UpdateIdentity identity;
    // The version name, zero-padded or cut to the field's size.
    CopyPrefix(identity.selectedVersion, std::span<const char>(*choice_.version.wire));
    // Since it is borrowed, it is read only while `client` lives, which is why the client is freed
    // no earlier than the release.
    PartTwoReply partTwo;  // borrowed from the client's last exchange
    std::uint32_t refreshTick = 0;
    // Part two's stage begins with its exchange, or with its writing when
    // the exchange came with everything else.
    std::optional<CStageProgress> partTwoProgress;
    // The stage is opened once only, whichever path gets here first; a second call only sets
    // stageReached again.
    const auto beginPartTwo = [&] {
        if (!partTwoProgress) partTwoProgress.emplace(context_.progress, TaskStage::PartTwo);
        outcome.stageReached = TaskStage::PartTwo;
    };

    std::optional<std::string> hardware;
    std::optional<UpdateFailure> failure =
        OpenAndIdentify(link, prepareDevice, identity, outcome.device, hardware, identifying);
    // A beforeWriting callback that returns false counts as an interruption, after identification
    // and before any write.
    if (!failure && context_.beforeWriting && !context_.beforeWriting(outcome.device)) {
        failure = UpdateFailure::Interrupted;
    }
    if (!failure) failure = Stopped();
    if (!failure) {
        CStageProgress partOneProgress(context_.progress, TaskStage::PartOne);
        outcome.stageReached = TaskStage::PartOne;
        if (context_.trust.Signed()) {
            // Everything is fetched and checked before the first write.
            HeldPartOne partOne;
            // Without a hardware version the manifest cannot be matched, so the signed build
            // refuses and writes one trace line.
            if (!hardware) {
                WriteTrace("Firmware refused: hardware version unread");
                failure = UpdateFailure::FirmwareRefused;
            } else {
                const InstallTarget target{*choice_.version.wire, controls.InternalTestChecked(), *hardware,
                                           identity.firmware};
                failure = FetchVerifiedFirmware(context_, *client, identity, target, outcome.device,
                                                choice_.version.text, partTwo, partOne);
            }
            if (!failure) failure = Stopped();
            if (!failure) {
                // Restarted so that the first status refresh comes a second after the writing
                // begins.
                refreshTick = clock.TickCount();
                failure = WriteHeldPartOne(context_, link, partOne, startTick, refreshTick, partOneProgress);
            }
        } else {
            // Part two is asked for while part one's last records are written.
            CPartTwoAhead partTwoAhead(*client, identity, context_.stop);
            refreshTick = clock.TickCount();
            // Once the last chunk's reply is in, part two is asked for while the remaining records
            // are still being written.
            failure = UpdatePartOne(context_, *client, link, identity, startTick, refreshTick, partOneProgress,
                                    [&] { partTwoAhead.Start(); });
            if (!failure) failure = Stopped();
            if (!failure) {
                beginPartTwo();
                failure = FetchPartTwo(controls, *client, identity, partTwoAhead, partTwo);
            }
        }
        // Recorded even after a failure, as the bytes accepted so far.
        outcome.partOneBytes = partOneProgress.Done();
    }
    // On either path beginPartTwo has already emplaced partTwoProgress or does so here, so the
    // dereference below has a value.
    if (!failure && choice_.mode.updateFontLibrary) {
        beginPartTwo();
        failure = Stopped();
        if (!failure) {
            // Only part two's bar uses progressFrom..progressTo.
            failure = WritePartTwo(context_, link, partTwo, identity, startTick, refreshTick, progressFrom, progressTo,
                                   *partTwoProgress);
        }
        outcome.partTwoBytes = partTwoProgress->Done();
    }
    if (!failure && choice_.mode.updateParameters) {
        CStageProgress parameterProgress(context_.progress, TaskStage::Parameters);
        outcome.stageReached = TaskStage::Parameters;
        failure = Stopped();
        if (!failure) failure = WriteParameterPart(context_, link, partTwo, parameterProgress);
        outcome.parameterBytes = parameterProgress.Done();
    }

    // The release: the server client first, then the interface let go.
    if (!failure) {
        // Reported while the session is still open; the release follows.
        ReportUpdateSuccess(context_, startTick);
        client.reset();
        session.End();
        return ended(std::nullopt);
    }
    // Empty for an unnumbered failure, so the bar runs back under a blank line.
    const std::u16string text = FailureText(*failure);
    RunProgressBack(controls, clock, text);
    client.reset();
    session.End();
    controls.ShowStatus(text);
    // A stop asked for is no failure to read at leisure.
    if (*failure != UpdateFailure::Interrupted) clock.Sleep(kFailureShownMs);
    return ended(failure);
}

std::optional<UpdateFailure> CUpdateProcedure::OpenAndIdentify(CDeviceLink& link, bool prepareDevice,
                                                               UpdateIdentity& identity, DeviceInfo& device,
                                                               std::optional<std::string>& hardware,
                                                               CStageProgress& progress) {
    // Fails before any progress total is set.
    if (link.Open() != DeviceOk) return UpdateFailure::DeviceNotFound;
    const bool signedBuild = context_.trust.Signed();
    // One Add(1) per query below: 2, or 3 when the hardware version is also read.
    progress.SetTotal(signedBuild ? 3 : 2);  // the queries
    // Their results are not checked.
    if (prepareDevice) {
        link.EnterBiosMode();
        link.SendWake();
        link.SendCode03();
    }

    DeviceTextBuffer buffer{};
    if (link.QueryInfo(kInfoSerialNumber, buffer) != DeviceOk) return UpdateFailure::SerialNumberUnread;
    CopyPrefix(identity.serial, buffer);
    device.serial = EightBitText(std::span<const char>(buffer));
    progress.Add(1);

    // Cleared so that a shorter reply does not keep the tail of the previous one.
    buffer.fill('\0');
    if (link.QueryInfo(kInfoFirmwareVersion, buffer) != DeviceOk) return UpdateFailure::FirmwareVersionUnread;
    CopyPrefix(identity.firmware, buffer);
    device.firmware = EightBitText(std::span<const char>(buffer));
    progress.Add(1);

    // Only a signed build reads the hardware version, which its manifest must
    // list; otherwise its line stays empty.
    if (signedBuild) {
        buffer.fill('\0');
        // A failed read is not a failure here; `hardware` stays empty, progress still advances,
        // and RunUpdate then refuses the firmware.
        if (link.QueryInfo(kInfoHardwareVersion, buffer) == DeviceOk) {
            // Taken up to the first NUL, or the whole buffer if there is none.
            hardware.emplace(buffer.data(), std::find(buffer.begin(), buffer.end(), '\0'));
            device.hardware = EightBitText(std::span<const char>(buffer));
        }
        progress.Add(1);
    }
    // The information box is filled only after every query has succeeded or been skipped.
    context_.controls.SetDeviceInfoText(DeviceInfoText(device.serial, device.firmware, device.hardware));
    context_.controls.ShowStatus(std::u16string(texts::kDeviceInfoRead));
    return std::nullopt;
}

}  // namespace torvik
