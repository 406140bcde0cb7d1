#pragma once
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/ServerAddress.h"

namespace torvik::cli {

enum class Command { Devices, Info, Versions, Update, Log };

// What the command line asked for.
struct CliOptions {
    Command command = Command::Devices;
    bool json = false;
    bool quiet = false;    // data and errors only
    bool verbose = false;  // every status text and percentage as a line
    bool bell = false;     // the success beeps (silent unless asked)
    std::string device;    // the chip's USB serial (--device)
    std::string port;      // the port or index as listed (--port)
    bool all = false;      // info, update
    bool read = false;     // devices: read each interface's own serial
    bool internal = false;
    std::string version;  // update: as typed (UTF-8); empty: the latest
    bool updateFontLibrary = true;
    bool updateParameters = true;
    bool reinstall = false;   // update: the version installed may be written again
    bool allowOlder = false;  // update: an older version may be written
    bool dryRun = false;      // update: say what would be written, write nothing
    std::string output;       // log
    // --server, else TORVIK_SERVER; nothing: the build's server.
    std::optional<ServerAddress> server;
    // --timeout: the most one command waits on the server in all.
    std::optional<unsigned> timeoutSeconds;
    // The simulated program's own options.
    unsigned simCount = 1;
    bool simInstant = false;
    std::optional<unsigned> serverPort;
};

// What the simulated program accepts besides the tool's options.
struct ProgramKind {
    std::string_view name;  // as in the help text; a literal
    bool simulated = false;
};

// The environment variables the command line reads.
struct CliVariables {
    std::optional<std::string> server;  // TORVIK_SERVER
};

// Parses the arguments. On help, --version or a usage error the text is
// written (help and version to `out`, errors to `err`) and the exit status
// given instead of options.
struct ParseOutcome {
    std::optional<CliOptions> options;
    int exitCode = 0;
};
ParseOutcome ParseCommandLine(const std::vector<std::string>& arguments, const ProgramKind& program,
                              const CliVariables& variables, std::ostream& out, std::ostream& err);

}  // namespace torvik::cli
