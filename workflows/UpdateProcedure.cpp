#include <memory>
#include <optional>
#include <string>

#include "platform/Codepage.h"
#include "wire/device/CommandPayloads.h"
#include "workflows/DeviceInfoText.h"
#include "workflows/ProgressRunBack.h"
#include "workflows/ReplyText.h"
#include "workflows/RequestCodes.h"
#include "workflows/TextFormat.h"
#include "workflows/UpdateWorkflows.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {
namespace {

// 255 bytes of text and its zero byte; a longer text is cut by the link.
using DeviceTextBuffer = std::array<char, 256>;

// The number "更新失败.(%d)" carries when the selected version's name cannot
// be written in the wire's code page.
constexpr int kVersionNotEncodable = 14;

std::u16string Numbered(std::u16string_view format, int number) { return FormatNumbers(format, {number}); }

template <std::size_t N>
void CopyPrefix(std::array<std::uint8_t, N>& field, std::span<const char> bytes) {
    field.fill(0);
    for (std::size_t i = 0; i < N && i < bytes.size(); ++i) field[i] = static_cast<std::uint8_t>(bytes[i]);
}

// The request is released first, then the interface is told to leave
// programming and the link is closed; destruction of a link closes nothing.
void ReleaseUpdate(std::unique_ptr<CServerRequest>& request, std::unique_ptr<CDeviceLink>& link) {
    request.reset();
    link->ResetWithCode00();
    link->Close();
    link.reset();
}

}  // namespace

bool UpdateWorkflows::RunUpdate(std::uint32_t startTick, std::int32_t progressFrom, std::int32_t progressTo,
                                bool prepareDevice) {
    controls_.ShowStatus(std::u16string(texts::kReadingDeviceInfo));
    if (progressFrom >= progressTo || progressFrom < 0 || progressTo > 100) return false;

    // A version name the wire's code page cannot carry would name another
    // version to the server: refused before the interface hears anything.
    const std::optional<std::string> selected = WideToAnsiExactly(controls_.VersionText());
    if (!selected) {
        const std::u16string failure = Numbered(texts::kUpdateFailedFormat, kVersionNotEncodable);
        RunProgressBack(controls_, clock_, failure);
        controls_.ShowStatus(failure);
        clock_.Sleep(5000);
        return false;
    }

    auto link = std::make_unique<CDeviceLink>(driver_, clock_, latencyTimerMs_);
    link->DisableTracing();
    auto request = std::make_unique<CServerRequest>(settings_);

    UpdateIdentity identity;
    CopyPrefix(identity.selectedVersion, std::span<const char>(selected->data(), selected->size()));
    PartTwoLayout layout;
    ParameterBlock parameters;
    std::uint32_t refreshTick = 0;

    StepFailure failure = OpenAndIdentify(*link, prepareDevice, identity);
    if (!failure && trust_.Signed()) {
        // Everything is fetched and checked before the first write.
        HeldPartOne partOne;
        failure = FetchVerifiedFirmware(*request, identity, layout, parameters, partOne);
        if (!failure) {
            refreshTick = clock_.TickCount();
            if (!WriteHeldPartOne(*link, partOne, startTick, refreshTick)) {
                failure = Numbered(texts::kUpdateFailedFormat, kPartOneFailed);
            }
        }
    } else if (!failure) {
        refreshTick = clock_.TickCount();
        if (!UpdatePartOne(*request, *link, identity, startTick, refreshTick)) {
            failure = Numbered(texts::kUpdateFailedFormat, kPartOneFailed);
        }
        if (!failure) failure = FetchPartTwo(*request, identity);
        if (!failure) failure = ReadLayout(*request, layout, parameters);
    }
    if (!failure && m_updateFontLibrary != 0) {
        failure = WritePartTwo(*link, *request, layout, identity, startTick, refreshTick, progressFrom, progressTo);
    }
    if (!failure && m_updateParameters != 0) failure = WriteParameterPart(*link, *request, layout, parameters);

    if (!failure) {
        controls_.SetProgress(0);
        controls_.ShowStatus(
            FormatElapsed(texts::kUpdateSucceededFormat, ElapsedBetween(startTick, clock_.TickCount())));
        BeepTwice();
        ReleaseUpdate(request, link);
        return true;
    }

    RunProgressBack(controls_, clock_, *failure);
    ReleaseUpdate(request, link);
    controls_.ShowStatus(*failure);
    clock_.Sleep(5000);
    return false;
}

UpdateWorkflows::StepFailure UpdateWorkflows::OpenAndIdentify(CDeviceLink& link, bool prepareDevice,
                                                              UpdateIdentity& identity) {
    if (link.Open() != kDeviceOk) return Numbered(texts::kDeviceNotFoundFormat, 1);
    if (prepareDevice) {
        link.EnterBiosMode();
        link.SendWake();
        link.SendCode03();
    }

    DeviceTextBuffer buffer{};
    if (link.QueryInfo(kInfoSerialNumber, buffer) != kDeviceOk) return Numbered(texts::kDeviceInfoFailedFormat, 3);
    CopyPrefix(identity.serial, buffer);
    const std::u16string serial = EightBitText(std::span<const char>(buffer));

    buffer.fill('\0');
    if (link.QueryInfo(kInfoFirmwareVersion, buffer) != kDeviceOk) return Numbered(texts::kDeviceInfoFailedFormat, 4);
    CopyPrefix(identity.firmware, buffer);
    const std::u16string firmware = EightBitText(std::span<const char>(buffer));

    // The update reads no hardware version; its line stays empty.
    controls_.SetDeviceInfoText(DeviceInfoText(serial, firmware, u""));
    controls_.ShowStatus(std::u16string(texts::kDeviceInfoRead));
    return std::nullopt;
}

UpdateWorkflows::StepFailure UpdateWorkflows::FetchPartTwo(CServerRequest& request, const UpdateIdentity& identity) {
    request.ResetRequest();
    AddFirmwareRequestHead(request, request_kind::kPartTwo, identity);
    controls_.ShowStatus(std::u16string(texts::kPartTwoContactingServer));
    request.Execute();
    if (request.replyCount <= 0) return Numbered(texts::kServerFailedFormat, 5);
    if (request.replyCount == 1) return Numbered(texts::kServerFailedFormat, 6);
    controls_.ShowStatus(std::u16string(texts::kPartTwoReady));
    return std::nullopt;
}

UpdateWorkflows::StepFailure UpdateWorkflows::ReadLayout(const CServerRequest& request, PartTwoLayout& layout,
                                                         ParameterBlock& parameters) {
    // A layout that names records outside the reply is as unusable as one too
    // short to read: both fail before anything of part two is written.
    if (ReadPartTwoLayout(request.Reply(kLayoutRecordIndex), request.replyCount, layout) != LayoutError::None) {
        return Numbered(texts::kUpdateFailedFormat, 12);
    }
    const std::span<const std::uint8_t> block = request.Reply(static_cast<std::int32_t>(layout.parameterRecord));
    if (block.size() > kMaxParameterBlockBytes) return Numbered(texts::kUpdateFailedFormat, 13);
    std::copy(block.begin(), block.end(), parameters.bytes.begin());
    parameters.length = block.size();
    return std::nullopt;
}

}  // namespace torvik
