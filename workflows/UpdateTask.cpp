/*
 * Runs one firmware update over the 0..100 progress range with the controls disabled and records
 * both update flags as 1 or 0. It then reports the elapsed time as a success, with the progress
 * reset and two beeps, or as a failure.
 */
#include "workflows/TextFormat.h"
#include "workflows/UpdateWorkflows.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {

void UpdateWorkflows::UpdateTask(bool updateFontLibrary, bool updateParameters) {
    m_updateFontLibrary = updateFontLibrary ? 1 : 0;
    m_updateParameters = updateParameters ? 1 : 0;

    const std::uint32_t startTick = clock_.TickCount();
    controls_.SetControlsEnabled(false);
    const bool ok = RunUpdate(startTick, 0, 100, true);
    const ElapsedTime elapsed = ElapsedBetween(startTick, clock_.TickCount());
    if (ok) {
        controls_.SetProgress(0);
        controls_.ShowStatus(FormatElapsed(texts::kUpdateSucceededFormat, elapsed));
        BeepTwice();
    } else {
        controls_.ShowFailure(FormatElapsed(texts::kUpdateFailedElapsedFormat, elapsed));
    }
    controls_.SetControlsEnabled(true);
}

}  // namespace torvik
