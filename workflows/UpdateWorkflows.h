#pragma once
#include <cstdint>
#include <string>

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
// controls enabled. Every procedure creates its own device link and server
// request and releases both before it returns.
class CUpdateWorkflows final : public ITaskSet {
public:
    // `latencyTimerMs`: what each link leaves set in the chip (see CDeviceLink).
    CUpdateWorkflows(IDialogControls& controls, IDeviceDriver& driver, IClock& clock, IBeep& beep,
                     ServerSettings settings = {}, FirmwareTrust trust = BuiltInFirmwareTrust(),
                     std::uint8_t latencyTimerMs = BuiltLatencyTimerMs());

    // Status "reading", then ReadDeviceInfo; progress 0 and "read", or the
    // failure text.
    void DeviceInfoTask() override;
    // FetchVersionInfo, and only when it came FetchVersionList; the status
    // line is cleared at the end.
    void CatalogueTask() override;
    // RunUpdate over 0..100 in the mode the two flags give. Success: the
    // success report again. Failure: the elapsed time as a failure.
    void UpdateTask(bool updateFontLibrary, bool updateParameters) override;
    // RetrieveDeviceLog; its stamp is kept for LastLogStamp.
    void LogTask() override;

    // The stamp of the file the last log retrieval wrote into; empty when it
    // did not reach the interface or none ran.
    const std::string& LastLogStamp() const { return logStamp_; }
    // What the procedures of these tasks share.
    const WorkflowContext& Context() const { return context_; }

private:
    const WorkflowContext context_;
    std::string logStamp_;
};

}  // namespace torvik
