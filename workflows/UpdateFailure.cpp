/*
 * Maps each update failure to the status text the window shows for it. FailureFormat decides
 * everything: a failure with a format shows its own enum value as the number, and one without gets
 * no number and an empty text. FailureNumber and FailureText both rely on that empty-or-not test.
 */
#include "workflows/UpdateFailure.h"

#include <string_view>

#include "workflows/TextFormat.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {
namespace {

// The format the window shows a numbered failure in; empty for the others.
std::u16string_view FailureFormat(UpdateFailure failure) {
    switch (failure) {
        case UpdateFailure::DeviceNotFound:
            return texts::kDeviceNotFoundFormat;
        case UpdateFailure::SerialNumberUnread:
        case UpdateFailure::FirmwareVersionUnread:
            return texts::kDeviceInfoFailedFormat;
        case UpdateFailure::ServerNoAnswer:
        case UpdateFailure::ServerNoData:
            return texts::kServerFailedFormat;
        case UpdateFailure::FirmwareRefused:
            return texts::kFirmwareRefusedFormat;
        case UpdateFailure::BeginProgramRefused:
        case UpdateFailure::PrepareProgramRefused:
        case UpdateFailure::RecordRefused:
        case UpdateFailure::EndProgramRefused:
        case UpdateFailure::LayoutUnusable:
        case UpdateFailure::ParameterBlockTooLong:
        case UpdateFailure::VersionNotEncodable:
        case UpdateFailure::PartOneFailed:
            return texts::kUpdateFailedFormat;
        case UpdateFailure::ParameterResetRefused:
        case UpdateFailure::ParameterBlockRefused:
        case UpdateFailure::ProgressSpanInvalid:
        case UpdateFailure::Interrupted:
            break;
    }
    // Only the unnumbered failures reach here, and the empty view is what marks them as having no
    // number.
    return {};
}

}  // namespace

std::optional<int> FailureNumber(UpdateFailure failure) {
    if (FailureFormat(failure).empty()) return std::nullopt;
    // The number shown is the enum value itself; for example, PartOneFailed gives 30.
    return static_cast<int>(failure);
}

std::u16string FailureText(UpdateFailure failure) {
    const std::optional<int> number = FailureNumber(failure);
    // The format's one "%d" takes the number, so RecordRefused puts 9 into the update-failed
    // format.
    return number ? FormatNumbers(FailureFormat(failure), {*number}) : std::u16string();
}

}  // namespace torvik
