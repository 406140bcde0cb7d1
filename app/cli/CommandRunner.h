#pragma once
#include <functional>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>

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
    // The console's interrupts: a running update finishes the record in
    // flight and lets the interface go as after a failure.
    std::stop_token interrupt = {};
    // The exit status of the interrupt received; none while there was none.
    std::function<std::optional<int>()> interruptStatus = {};
    // Whether --timeout ran out (the server's exchanges were stopped for it).
    std::function<bool()> serverTimedOut = {};
    // Where a log goes without --output naming a file; empty: beside the program.
    std::string logFolder = {};
    // The program's name, for the advice an interrupted update leaves.
    std::string programName = "torvik-update";
};

// Runs the command of `options`: each interface's task through the dialog's
// workflows on its own thread (its own link and server requests), events to
// `output`, errors also as text to `err`. Bad input is refused before any
// interface or the server hears anything. Returns the exit status
// (CliExitCodes.h); with several interfaces: 0 when all succeeded, their one
// status when all failed alike, 1 when they failed differently, 5 when some
// succeeded; 2 for an update refused before writing (the version installed
// without --reinstall, an older one without --allow-older); 130 or 143 when
// interrupted. Each interface's task ends in a "result" event, the command
// in a "summary" event, unless it stopped before any task ("error").
int RunCommand(const CliOptions& options, CInterfaceBay& bay, CliEnvironment& environment, ICliOutput& output,
               std::ostream& err);

}  // namespace torvik::cli
