#include "workflows/UpdateWorkflows.h"

#include <utility>

namespace torvik {

UpdateWorkflows::UpdateWorkflows(IDialogControls& controls, IDeviceDriver& driver, IClock& clock, IBeep& beep,
                                 ServerSettings settings, FirmwareTrust trust, std::uint8_t latencyTimerMs)
    : controls_(controls),
      driver_(driver),
      clock_(clock),
      beep_(beep),
      settings_(std::move(settings)),
      trust_(std::move(trust)),
      latencyTimerMs_(latencyTimerMs) {}

void UpdateWorkflows::BeepTwice() {
    beep_.Beep(600, 200);
    clock_.Sleep(200);
    beep_.Beep(600, 200);
}

}  // namespace torvik
