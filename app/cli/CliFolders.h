#pragma once
#include <string>

#include "platform/ProgramDirectory.h"

namespace torvik::cli {

// Where a command's files go.
struct CliFolders {
    std::string logs;   // the interface logs: the current folder, or --output's
    std::string trace;  // the trace: beside the program, else the user's state folder; empty: none
};

// The choice, from the system's folders, the current folder and --output
// (empty when not given; `outputIsFolder` when it names an existing folder,
// else it names the file, whose folder takes the log).
CliFolders ChooseCliFolders(const ProgramFolders& system, const std::string& currentFolder, const std::string& output,
                            bool outputIsFolder);

}  // namespace torvik::cli
