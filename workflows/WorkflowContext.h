#pragma once
#include <cstdint>

#include "device/DeviceDriver.h"
#include "platform/Beep.h"
#include "platform/Clock.h"
#include "trust/FirmwareTrust.h"
#include "update_client/ServerSettings.h"
#include "workflows/DialogControls.h"

namespace torvik {

// What every workflow procedure works with. The procedures borrow it for
// their lifetime; the one who built it keeps it alive.
struct WorkflowContext {
    IDialogControls& controls;
    IDeviceDriver& driver;
    IClock& clock;  // every wait of a procedure and of its links
    IBeep& beep;
    ServerSettings settings;      // each exchange's server and limits
    FirmwareTrust trust;          // signed updates when it holds keys
    std::uint8_t latencyTimerMs;  // what each link leaves set in the chip
};

}  // namespace torvik
