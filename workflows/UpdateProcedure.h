#pragma once
#include <cstdint>

#include "device/DeviceLink.h"
#include "wire/update/UpdateIdentity.h"
#include "workflows/UpdateFailures.h"
#include "workflows/WorkflowContext.h"

namespace torvik {

// Which parts an update writes beside part one, chosen by the button that
// started it.
struct UpdateMode {
    bool updateFontLibrary = false;  // part two
    bool updateParameters = false;   // the parameter part
};

// One firmware update of the interface from the version selected in the list.
class CUpdateProcedure {
public:
    CUpdateProcedure(const WorkflowContext& context, UpdateMode mode) : context_(context), mode_(mode) {}

    // Status "reading", then false at once for a progress range outside
    // 0..100 or empty. A selected version whose name the wire's code page
    // cannot express fails with kVersionNotEncodable before the interface is
    // opened. Then one link (its open not traced) and one server client: Open
    // (kDeviceNotFound); if `prepareDevice`, EnterBiosMode, SendWake and
    // SendCode03 (results ignored); QueryInfo serial number and firmware
    // version (kSerialNumberUnread, kFirmwareVersionUnread), shown in the
    // information box. Unsigned builds then write part one as it is fetched
    // (kPartOneFailed), fetch part two and read its layout; with trusted keys
    // everything is fetched and checked first (kFirmwareRefused and the one
    // trace line then), and nothing is written unless it all matched. Part
    // two and the parameter part follow as the mode asks, part two over
    // `progressFrom`..`progressTo`.
    // Success: ReportUpdateSuccess, then the release. Failure: the bar runs
    // back under the text (5 ms a step), the release, the text again and a
    // 5 s pause. The release: the client freed, then ResetWithCode00 and
    // Close. Every wait is on the context's clock.
    bool RunUpdate(std::uint32_t startTick, std::int32_t progressFrom, std::int32_t progressTo, bool prepareDevice);

private:
    StepFailure OpenAndIdentify(CDeviceLink& link, bool prepareDevice, UpdateIdentity& identity);

    const WorkflowContext& context_;
    const UpdateMode mode_;
};

// An update's success as the user sees it: the bar at 0, the time elapsed
// since `startTick` and two beeps of 600 Hz for 200 ms, 200 ms apart.
void ReportUpdateSuccess(const WorkflowContext& context, std::uint32_t startTick);

}  // namespace torvik
