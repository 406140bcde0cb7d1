#pragma once
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/cli/CliOptions.h"
#include "app/cli/InterfaceBay.h"
#include "platform/Beep.h"
#include "platform/Clock.h"
#include "trust/FirmwareTrust.h"
#include "update_client/ServerSettings.h"

namespace torvik::cli {

// The program around RunCommand: parses `arguments`, has `makeBay` give the
// interfaces (it may keep what it builds alive in its own closure), picks
// the output (JSON lines, a live terminal or plain lines) and runs the
// command. Returns the exit status.
struct CliProgram {
    ProgramKind kind;
    IClock& clock;
    IBeep& beep;
    FirmwareTrust trust;  // the keys updates are checked against, as the dialog has them
    std::function<ServerSettings(const CliOptions&)> settings;
    std::function<CInterfaceBay(const CliOptions&)> makeBay;
    bool terminal = false;  // standard output is a terminal
};

int RunProgram(const CliProgram& program, const std::vector<std::string>& arguments, std::ostream& out,
               std::ostream& err);

}  // namespace torvik::cli
