/*
 * Runs each task in one frame: controls disabled, a procedure built over the shared context, a
 * success or failure report, controls enabled, and the outcome returned. The context is fixed at
 * construction. One constructor builds it with an older-version question that goes to the dialog;
 * the other takes a caller-built context as it is.
 */
#include "workflows/UpdateWorkflows.h"

#include <utility>

#include "workflows/DeviceInfoReadout.h"
#include "workflows/DeviceLogRetrieval.h"
#include "workflows/StageProgress.h"
#include "workflows/TextFormat.h"
#include "workflows/UpdateProcedure.h"
#include "workflows/VersionCatalogue.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {

namespace {

// The dialogs' context: a signed update asks the user before it writes an
// older version.
WorkflowContext AskingContext(IDialogControls& controls, IDeviceDriver& driver, IClock& clock, IBeep& beep,
                              ServerSettings settings, FirmwareTrust trust, std::uint8_t latencyTimerMs) {
    WorkflowContext context{controls, driver, clock, beep, std::move(settings), std::move(trust), latencyTimerMs};
    // The lambda keeps only a reference to controls, which the context also holds by reference, so
    // both rely on the same object outliving them.
    context.allowOlder = [&controls](const DeviceInfo& device, const std::u16string& version) {
        return controls.ConfirmOlderVersion(OlderVersionQuestion(device.firmware, version));
    };
    return context;
}

}  // namespace

CUpdateWorkflows::CUpdateWorkflows(IDialogControls& controls, IDeviceDriver& driver, IClock& clock, IBeep& beep,
                                   ServerSettings settings, FirmwareTrust trust, std::uint8_t latencyTimerMs)
    : context_(AskingContext(controls, driver, clock, beep, std::move(settings), std::move(trust), latencyTimerMs)) {}

CUpdateWorkflows::CUpdateWorkflows(WorkflowContext context) : context_(std::move(context)) {}

DeviceInfoOutcome CUpdateWorkflows::DeviceInfoTask() {
    IDialogControls& controls = context_.controls;
    controls.SetControlsEnabled(false);
    controls.ShowStatus(std::u16string(texts::kReadingDeviceInfo));
    // The readout is a temporary over the context and is gone before the report is shown.
    const DeviceInfoOutcome outcome = CDeviceInfoReadout(context_).ReadDeviceInfo();
    if (outcome.Succeeded()) {
        controls.SetProgress(0);
        controls.ShowStatus(std::u16string(texts::kDeviceInfoRead));
    } else {
        controls.ShowFailure(std::u16string(texts::kDeviceInfoFailed));
    }
    controls.SetControlsEnabled(true);
    return outcome;
}

CatalogueOutcome CUpdateWorkflows::CatalogueTask() {
    IDialogControls& controls = context_.controls;
    controls.SetControlsEnabled(false);
    controls.ShowStatus(std::u16string(texts::kFetchingCatalogue));
    CatalogueOutcome outcome;
    CStageProgress progress(context_.progress, TaskStage::Catalogue);
    // The signed path adds both steps only after its whole verification passes. The plain path
    // adds one step per fetch, so a failed list fetch leaves the bar at 1 of 2.
    progress.SetTotal(2);  // the two fetches
    CVersionCatalogue catalogue(context_);
    if (context_.trust.Signed()) {
        if (catalogue.FetchSignedCatalogue(outcome)) progress.Add(2);
    } else if (catalogue.FetchVersionInfo(outcome)) {
        // A failed information fetch keeps the list of the last run.
        progress.Add(1);
        if (catalogue.FetchVersionList(outcome)) progress.Add(1);
    }
    controls.SetControlsEnabled(true);
    // The status line is cleared on every path, and no failure text is shown here. A failed fetch
    // shows only through the outcome and whatever the catalogue left in the controls.
    controls.ShowStatus(u"");
    return outcome;
}

UpdateOutcome CUpdateWorkflows::UpdateTask(const UpdateChoice& choice) {
    IDialogControls& controls = context_.controls;
    const std::uint32_t startTick = context_.clock.TickCount();
    controls.SetControlsEnabled(false);
    UpdateOutcome outcome = CUpdateProcedure(context_, choice).RunUpdate(startTick, 0, 100, true);
    // The time this report shows, the last one.
    outcome.elapsedMs = context_.clock.TickCount() - startTick;
    if (outcome.Succeeded()) {
        ReportUpdateSuccess(context_, startTick);
    } else {
        controls.ShowFailure(
            FormatElapsed(texts::kUpdateFailedElapsedFormat, ElapsedBetween(startTick, startTick + outcome.elapsedMs)));
    }
    controls.SetControlsEnabled(true);
    return outcome;
}

LogOutcome CUpdateWorkflows::LogTask() {
    context_.controls.SetControlsEnabled(false);
    LogOutcome outcome = CDeviceLogRetrieval(context_).RetrieveDeviceLog();
    context_.controls.SetControlsEnabled(true);
    return outcome;
}

}  // namespace torvik
