#include "workflows/DeviceLogRetrieval.h"

#include <memory>

#include "device/DeviceLink.h"
#include "platform/LocalTime.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {

LogRetrievalResult CDeviceLogRetrieval::RetrieveDeviceLog() {
    IDialogControls& controls = context_.controls;
    controls.ShowStatus(std::u16string(texts::kEnteringBiosMode));
    auto link = std::make_unique<CDeviceLink>(context_.driver, context_.clock, context_.latencyTimerMs);

    LogRetrievalResult result;
    const bool ready = link->Open() == DeviceOk && link->EnterBiosMode() == DeviceOk;
    if (ready) {
        // One stamp per retrieval: every chunk goes into the same file.
        result.stamp = FormatCurrentLocalTime("%Y_%m_%d_%H_%M_%S");
        // The end of the log and a failed request look alike; both end the reading.
        while (link->ReadLog(result.stamp) == DeviceOk) {}
        // A log that could not be saved is no success, though it was read to
        // its end so the interface ends as after any retrieval.
        result.retrieved = link->LogWriteError() == 0;
    }
    controls.ShowStatus(std::u16string(result.retrieved ? texts::kLogRetrieved : texts::kLogFailed));

    link->ResetWithCode00();
    link->Close();
    link.reset();
    return result;
}

}  // namespace torvik
