#include <memory>
#include <string>

#include "platform/LocalTime.h"
#include "workflows/UpdateWorkflows.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {

void UpdateWorkflows::LogTask() {
    controls_.SetControlsEnabled(false);
    RetrieveDeviceLog();
    controls_.SetControlsEnabled(true);
}

void UpdateWorkflows::RetrieveDeviceLog() {
    controls_.ShowStatus(std::u16string(texts::kEnteringBiosMode));
    auto link = std::make_unique<CDeviceLink>(driver_, clock_, latencyTimerMs_);

    const bool ready = link->Open() == kDeviceOk && link->EnterBiosMode() == kDeviceOk;
    if (ready) {
        // One stamp per retrieval: every chunk goes into the same file.
        const std::string stamp = FormatCurrentLocalTime("%Y_%m_%d_%H_%M_%S");
        m_logStamp = stamp;
        // The end of the log and a failed request look alike; both end the reading.
        while (link->ReadLog(stamp) == kDeviceOk) {}
        // A log that could not be saved is no success, though it was read to
        // its end so the interface ends as after any retrieval.
        const bool saved = link->LogWriteError() == 0;
        controls_.ShowStatus(std::u16string(saved ? texts::kLogRetrieved : texts::kLogFailed));
    } else {
        controls_.ShowStatus(std::u16string(texts::kLogFailed));
    }

    link->ResetWithCode00();
    link->Close();
    link.reset();
}

}  // namespace torvik
