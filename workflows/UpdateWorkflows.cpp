#include "workflows/UpdateWorkflows.h"

#include <utility>

#include "workflows/DeviceInfoReadout.h"
#include "workflows/DeviceLogRetrieval.h"
#include "workflows/TextFormat.h"
#include "workflows/UpdateProcedure.h"
#include "workflows/VersionCatalogue.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {

UpdateWorkflows::UpdateWorkflows(IDialogControls& controls, IDeviceDriver& driver, IClock& clock, IBeep& beep,
                                 ServerSettings settings, FirmwareTrust trust, std::uint8_t latencyTimerMs)
    : context_{controls, driver, clock, beep, std::move(settings), std::move(trust), latencyTimerMs} {}

void UpdateWorkflows::DeviceInfoTask() {
    IDialogControls& controls = context_.controls;
    controls.SetControlsEnabled(false);
    controls.ShowStatus(std::u16string(texts::kReadingDeviceInfo));
    if (DeviceInfoReadout(context_).ReadDeviceInfo()) {
        controls.SetProgress(0);
        controls.ShowStatus(std::u16string(texts::kDeviceInfoRead));
    } else {
        controls.ShowFailure(std::u16string(texts::kDeviceInfoFailed));
    }
    controls.SetControlsEnabled(true);
}

void UpdateWorkflows::CatalogueTask() {
    IDialogControls& controls = context_.controls;
    controls.SetControlsEnabled(false);
    controls.ShowStatus(std::u16string(texts::kFetchingCatalogue));
    VersionCatalogue catalogue(context_);
    // A failed information fetch keeps the list of the last run.
    if (catalogue.FetchVersionInfo()) catalogue.FetchVersionList();
    controls.SetControlsEnabled(true);
    controls.ShowStatus(u"");
}

void UpdateWorkflows::UpdateTask(bool updateFontLibrary, bool updateParameters) {
    IDialogControls& controls = context_.controls;
    const std::uint32_t startTick = context_.clock.TickCount();
    controls.SetControlsEnabled(false);
    UpdateProcedure update(context_, UpdateMode{updateFontLibrary, updateParameters});
    if (update.RunUpdate(startTick, 0, 100, true)) {
        ReportUpdateSuccess(context_, startTick);
    } else {
        controls.ShowFailure(
            FormatElapsed(texts::kUpdateFailedElapsedFormat, ElapsedBetween(startTick, context_.clock.TickCount())));
    }
    controls.SetControlsEnabled(true);
}

void UpdateWorkflows::LogTask() {
    context_.controls.SetControlsEnabled(false);
    logStamp_ = DeviceLogRetrieval(context_).RetrieveDeviceLog().stamp;
    context_.controls.SetControlsEnabled(true);
}

}  // namespace torvik
