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
};

}  // namespace torvik::cli
