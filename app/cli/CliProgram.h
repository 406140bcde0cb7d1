#pragma once
#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/cli/CliOptions.h"
#include "app/cli/InterfaceBay.h"
#include "app/cli/Interruption.h"
#include "platform/Beep.h"
#include "platform/Clock.h"
#include "trust/FirmwareTrust.h"
#include "update_client/ServerSettings.h"

namespace torvik::cli {

// The program around RunCommand: parses `arguments`, has `makeBay` give the
// interfaces (it may keep what it builds alive in its own closure), picks
// the output (JSON lines, a live terminal or plain lines) behind the one
// writer thread and runs the command. Returns the exit status.
struct CliProgram {
    ProgramKind kind;
    IClock& clock;
    IBeep& beep;          // rung only with --bell; otherwise its time passes in silence
    FirmwareTrust trust;  // the keys updates are checked against, as the dialog has them
    // The server of the build (or of the simulated program's --server-port);
    // --server and TORVIK_SERVER change its address and port.
    std::function<ServerSettings(const CliOptions&)> settings;
    std::function<CInterfaceBay(const CliOptions&)> makeBay;
    bool terminal = false;              // standard output is a terminal
    bool errorTerminal = false;         // standard error is a terminal: the live lines go there unless TERM=dumb
    std::function<int()> columns = {};  // the width of standard error's terminal; 0: unknown
    CliVariables variables = {};
    std::string term = {};                  // TERM
    CInterruption* interruption = nullptr;  // the console's interrupts; none: the command is never interrupted
    // Where a log goes without --output naming a file; empty: beside the program.
    std::string logFolder = {};
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

// The console the program runs in: whether its streams are terminals, the
// terminal's width, TERM and TORVIK_SERVER.
void TakeSystemConsole(CliProgram& program);

// The folders of this machine and user: logs into the current folder, the
// trace into the user's state folder when the program's own is not writable.
void TakeSystemFolders(CliProgram& program);

int RunProgram(const CliProgram& program, const std::vector<std::string>& arguments, std::ostream& out,
               std::ostream& err);

}  // namespace torvik::cli
