#pragma once

namespace torvik::cli {

// The command's exit status; README's "Command line" section lists them.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,             // the task failed on the interface (failure number in the output)
    kExitBadArguments = 2,       // usage, unknown or unwritable version, missing folder, no interface chosen
    kExitDeviceNotFound = 3,     // no such interface, or none at all
    kExitServerUnreachable = 4,  // the update server did not answer
    kExitPartialSuccess = 5,     // --all: some interfaces succeeded, others failed
    kExitOutputLost = 6,         // the work was done, but its output could not all be written
    kExitInterrupted = 130,      // Ctrl-C, Ctrl-Break, a closed terminal or console (128 + SIGINT)
    kExitTerminated = 143,       // SIGTERM (128 + SIGTERM)
};

}  // namespace torvik::cli
