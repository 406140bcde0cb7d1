#pragma once
#include <optional>
#include <string>

namespace torvik {

// Why an update ended without writing everything it was asked to. A failure
// the window shows with a number keeps that number as its value for good: the
// user reports it. The others have values no text shows.
enum class UpdateFailure {
    DeviceNotFound = 1,
    SerialNumberUnread = 3,
    FirmwareVersionUnread = 4,
    ServerNoAnswer = 5,
    ServerNoData = 6,
    BeginProgramRefused = 7,
    PrepareProgramRefused = 8,
    RecordRefused = 9,
    EndProgramRefused = 10,
    LayoutUnusable = 12,
    ParameterBlockTooLong = 13,
    // The chosen version's name cannot be written in the wire's code page.
    VersionNotEncodable = 14,
    // A build with firmware keys refuses firmware that does not match its signature.
    FirmwareRefused = 15,
    // Part one could not be fetched or written.
    PartOneFailed = 30,

    // Unnumbered: the window shows an empty status line for these.
    ParameterResetRefused = 1001,  // ResetWithCode2B before the parameter part
    ParameterBlockRefused,         // the parameter block's WriteInfo
    ProgressSpanInvalid,           // a progress span outside 0..100 or empty; nothing was opened
    Interrupted,                   // a stop was requested; the record in flight was finished
};

// The number the window shows for `failure`, or nothing for an unnumbered one.
std::optional<int> FailureNumber(UpdateFailure failure);

// The status text the window shows for `failure` while its bar runs back and
// for five seconds after ("更新失败.(30)"); empty for an unnumbered one.
std::u16string FailureText(UpdateFailure failure);

}  // namespace torvik
