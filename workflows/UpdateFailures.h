#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "workflows/TextFormat.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {

// A failure the update shows as a text carrying its number; the user reports
// the number, so each keeps its own for good.
struct NumberedFailure {
    std::u16string_view format;  // one "%d"
    int number;
};

namespace update_failure {

inline constexpr NumberedFailure kDeviceNotFound{texts::kDeviceNotFoundFormat, 1};
inline constexpr NumberedFailure kSerialNumberUnread{texts::kDeviceInfoFailedFormat, 3};
inline constexpr NumberedFailure kFirmwareVersionUnread{texts::kDeviceInfoFailedFormat, 4};
inline constexpr NumberedFailure kServerNoAnswer{texts::kServerFailedFormat, 5};
inline constexpr NumberedFailure kServerNoData{texts::kServerFailedFormat, 6};
inline constexpr NumberedFailure kBeginProgramRefused{texts::kUpdateFailedFormat, 7};
inline constexpr NumberedFailure kPrepareProgramRefused{texts::kUpdateFailedFormat, 8};
inline constexpr NumberedFailure kRecordRefused{texts::kUpdateFailedFormat, 9};
inline constexpr NumberedFailure kEndProgramRefused{texts::kUpdateFailedFormat, 10};
inline constexpr NumberedFailure kLayoutUnusable{texts::kUpdateFailedFormat, 12};
inline constexpr NumberedFailure kParameterBlockTooLong{texts::kUpdateFailedFormat, 13};
// The selected version's name cannot be written in the wire's code page.
inline constexpr NumberedFailure kVersionNotEncodable{texts::kUpdateFailedFormat, 14};
// A build with firmware keys refuses firmware that does not match its signature.
inline constexpr NumberedFailure kFirmwareRefused{texts::kFirmwareRefusedFormat, 15};
// Part one could not be fetched or written.
inline constexpr NumberedFailure kPartOneFailed{texts::kUpdateFailedFormat, 30};

}  // namespace update_failure

inline std::u16string FailureText(NumberedFailure failure) { return FormatNumbers(failure.format, {failure.number}); }

// What a step of an update gives: nothing on success, else the text to show
// (empty for the steps that fail without one).
using StepFailure = std::optional<std::u16string>;

}  // namespace torvik
