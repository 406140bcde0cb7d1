#include "workflows/UpdateWorkflows.h"

#include <utility>

#include "workflows/DeviceInfoReadout.h"
#include "workflows/DeviceLogRetrieval.h"
#include "workflows/TextFormat.h"
#include "workflows/UpdateProcedure.h"
#include "workflows/VersionCatalogue.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {

CUpdateWorkflows::CUpdateWorkflows(IDialogControls& controls, IDeviceDriver& driver, IClock& clock, IBeep& beep,
                                   ServerSettings settings, FirmwareTrust trust, std::uint8_t latencyTimerMs)
    : context_{controls, driver, clock, beep, std::move(settings), std::move(trust), latencyTimerMs} {}

void CUpdateWorkflows::DeviceInfoTask() {
    IDialogControls& controls = context_.controls;
    controls.SetControlsEnabled(false);
    controls.ShowStatus(std::u16string(texts::kReadingDeviceInfo));
    if (CDeviceInfoReadout(context_).ReadDeviceInfo()) {
        controls.SetProgress(0);
        controls.ShowStatus(std::u16string(texts::kDeviceInfoRead));
    } else {
        controls.ShowFailure(std::u16string(texts::kDeviceInfoFailed));
    }
    controls.SetControlsEnabled(true);
}

void CUpdateWorkflows::CatalogueTask() {
    IDialogControls& controls = context_.controls;
    controls.SetControlsEnabled(false);
    controls.ShowStatus(std::u16string(texts::kFetchingCatalogue));
    CVersionCatalogue catalogue(context_);
    // A failed information fetch keeps the list of the last run.
    if (catalogue.FetchVersionInfo()) catalogue.FetchVersionList();
    controls.SetControlsEnabled(true);
    controls.ShowStatus(u"");
}

void CUpdateWorkflows::UpdateTask(bool updateFontLibrary, bool updateParameters) {
    IDialogControls& controls = context_.controls;
    const std::uint32_t startTick = context_.clock.TickCount();
    controls.SetControlsEnabled(false);
    CUpdateProcedure update(context_, UpdateMode{updateFontLibrary, updateParameters});
    if (update.RunUpdate(startTick, 0, 100, true)) {
        ReportUpdateSuccess(context_, startTick);
    } else {
        controls.ShowFailure(
            FormatElapsed(texts::kUpdateFailedElapsedFormat, ElapsedBetween(startTick, context_.clock.TickCount())));
    }
    controls.SetControlsEnabled(true);
}

void CUpdateWorkflows::LogTask() {
    context_.controls.SetControlsEnabled(false);
    logStamp_ = CDeviceLogRetrieval(context_).RetrieveDeviceLog().stamp;
    context_.controls.SetControlsEnabled(true);
}

}  // namespace torvik
