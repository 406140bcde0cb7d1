#pragma once
#include <ostream>

#include "app/cli/CliOptions.h"
#include "app/cli/CliOutput.h"
#include "app/cli/InterfaceBay.h"
#include "platform/Beep.h"
#include "platform/Clock.h"
#include "trust/FirmwareTrust.h"
#include "update_client/ServerSettings.h"

namespace torvik::cli {

// What every command's workflows run on.
struct CliEnvironment {
    IClock& clock;
    IBeep& beep;
    ServerSettings settings;
    FirmwareTrust trust;
};

// Runs the command of `options`: each interface's task through the dialog's
// workflows on its own thread (its own link and server requests), events to
// `output`, errors also as text to `err`. Bad input is refused before any
// interface or the server hears anything. Returns the exit status
// (CliExitCodes.h); with several interfaces: 0 when all succeeded, their one
// status when all failed alike, 1 when they failed differently, 5 when some
// succeeded.
int RunCommand(const CliOptions& options, CInterfaceBay& bay, CliEnvironment& environment, ICliOutput& output,
               std::ostream& err);

}  // namespace torvik::cli
