#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>

#include "device/DeviceDriver.h"
#include "platform/Beep.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "trust/FirmwareTrust.h"
#include "update_client/ServerSettings.h"
#include "workflows/DeviceInfo.h"
#include "workflows/DialogControls.h"
#include "workflows/KeyListMemory.h"
#include "workflows/TaskProgress.h"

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
    IProgressObserver& progress = NoProgressObserver();
    // Asks a running task to end early. An update finishes the record in
    // flight, then lets the interface go as after a failure (the bar run
    // back, ResetWithCode00 and Close) without the failure's pause, and gives
    // UpdateFailure::Interrupted; the readout and the log retrieval look at
    // it between their steps. The dialogs never ask.
    std::stop_token stop{};
    // Where the log retrieval writes its file; empty: beside the program
    // (ProgramDirectory()).
    std::filesystem::path logDirectory{};
    // Asked by an update once the interface's serial and firmware are read,
    // before anything is fetched or written; false ends the update as a stop
    // does. None: the update goes on, as in the dialogs.
    std::function<bool(const DeviceInfo&)> beforeWriting{};
    // Asked by a signed update whose version has a lower security version
    // than the firmware the interface runs (`device` as read, `version` the
    // one chosen), once everything is fetched and checked; true writes it.
    // None: refused, as false is.
    std::function<bool(const DeviceInfo& device, const std::u16string& version)> allowOlder{};
    // What a signed build judges the expiry of its signed lists against.
    ICalendar& calendar = SystemCalendar();
    // Where a build with root keys remembers the release-key lists it has
    // verified, so that an older one is refused.
    IKeyListMemory& keyLists = ProgramKeyListMemory();
};

}  // namespace torvik
