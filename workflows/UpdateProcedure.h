#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "device/DeviceLink.h"
#include "wire/update/UpdateIdentity.h"
#include "workflows/StageProgress.h"
#include "workflows/TaskOutcomes.h"
#include "workflows/UpdateChoice.h"
#include "workflows/UpdateFailure.h"
#include "workflows/WorkflowContext.h"

namespace torvik {

// One firmware update of the interface, as `choice` asks.
class CUpdateProcedure {
public:
    CUpdateProcedure(const WorkflowContext& context, const UpdateChoice& choice) : context_(context), choice_(choice) {}

    // Status "reading", then ProgressSpanInvalid at once for a progress range
    // outside 0..100 or empty. A chosen version whose name the wire's code
    // page cannot express fails with VersionNotEncodable before the interface
    // is opened. Then one device session (its open not traced) and one server
    // client: Open (DeviceNotFound); if `prepareDevice`, EnterBiosMode,
    // SendWake and SendCode03 (results ignored); QueryInfo serial number and
    // firmware version (SerialNumberUnread, FirmwareVersionUnread), shown in
    // the information box. Unsigned builds then write part one as it is
    // fetched (PartOneFailed), fetch part two and read its layout; with
    // trusted keys the hardware version (QueryInfo 2) is read as well, and
    // everything is fetched and checked first (FetchVerifiedFirmware;
    // FirmwareRefused and the one trace line then, also for a hardware
    // version that cannot be read), and nothing is written unless it all
    // matched. Part two and the parameter part follow as the mode asks, part
    // two over `progressFrom`..`progressTo`.
    // Success: ReportUpdateSuccess, then the release. Failure: the bar runs
    // back under FailureText (5 ms a step), the release, the text again and a
    // 5 s pause (none when interrupted). The release: the client freed, then
    // ResetWithCode00 and Close. Every wait is on the context's clock; the
    // stages go to the context's observer.
    UpdateOutcome RunUpdate(std::uint32_t startTick, std::int32_t progressFrom, std::int32_t progressTo,
                            bool prepareDevice);

private:
    // A signed build reads the hardware version too (`hardware` stays
    // nothing when it cannot be read).
    std::optional<UpdateFailure> OpenAndIdentify(CDeviceLink& link, bool prepareDevice, UpdateIdentity& identity,
                                                 DeviceInfo& device, std::optional<std::string>& hardware,
                                                 CStageProgress& progress);
    // Interrupted when the context's stop was requested.
    std::optional<UpdateFailure> Stopped() const;

    const WorkflowContext& context_;
    const UpdateChoice& choice_;
};

// An update's success as the user sees it: the bar at 0, the time elapsed
// since `startTick` and two beeps of 600 Hz for 200 ms, 200 ms apart.
void ReportUpdateSuccess(const WorkflowContext& context, std::uint32_t startTick);

}  // namespace torvik
