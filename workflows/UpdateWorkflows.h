#pragma once
#include <cstdint>

#include "device/DeviceLink.h"
#include "platform/Beep.h"
#include "platform/Clock.h"
#include "trust/FirmwareTrust.h"
#include "update_client/ServerSettings.h"
#include "workflows/DialogControls.h"
#include "workflows/TaskSet.h"
#include "workflows/WorkflowContext.h"

namespace torvik {

// The tasks behind the dialog's buttons and the command line. Each runs on
// the caller's (worker) thread: controls disabled, one procedure, its report,
// controls enabled; then it returns the procedure's outcome. Every procedure
// creates its own device link and server client and releases both before it
// returns.
class CUpdateWorkflows final : public ITaskSet {
public:
    // `latencyTimerMs`: what each link leaves set in the chip (see CDeviceLink).
    // A signed update asks `controls` (ConfirmOlderVersion) before it writes
    // a version older than the installed one.
    CUpdateWorkflows(IDialogControls& controls, IDeviceDriver& driver, IClock& clock, IBeep& beep,
                     ServerSettings settings = {}, FirmwareTrust trust = BuiltInFirmwareTrust(),
                     std::uint8_t latencyTimerMs = BuiltLatencyTimerMs());
    // With the observer, stop token and log folder the context names.
    explicit CUpdateWorkflows(WorkflowContext context);

    // Status "reading", then ReadDeviceInfo; progress 0 and "read", or the
    // failure text.
    DeviceInfoOutcome DeviceInfoTask() override;
    // FetchVersionInfo, and only when it came FetchVersionList; the status
    // line is cleared at the end.
    CatalogueOutcome CatalogueTask() override;
    // RunUpdate of `choice` over 0..100. Success: the success report again.
    // Failure: the elapsed time as a failure. The outcome's elapsed time is
    // the one this last report shows.
    UpdateOutcome UpdateTask(const UpdateChoice& choice) override;
    // RetrieveDeviceLog.
    LogOutcome LogTask() override;

    // What the procedures of these tasks share.
    const WorkflowContext& Context() const { return context_; }

private:
    const WorkflowContext context_;
};

}  // namespace torvik
