/*
 * Picks the log folder from --output or the current folder, and the trace folder from whether the
 * program's own folder is writable.
 */
#include "app/cli/CliFolders.h"

namespace torvik::cli {

CliFolders ChooseCliFolders(const ProgramFolders& system, const std::string& currentFolder, const std::string& output,
                            bool outputIsFolder) {
    CliFolders folders;
    if (output.empty()) {
        folders.logs = currentFolder;
    } else if (outputIsFolder) {
        folders.logs = output;
    } else {
        const std::size_t separator = output.find_last_of("/\\");
        // "out/a.log" gives "out/" with its separator, while a bare "a.log" gives the current
        // folder.
        folders.logs = separator == std::string::npos ? currentFolder : output.substr(0, separator + 1);
    }
    folders.trace = system.programWritable ? system.program : system.state;
    return folders;
}

}  // namespace torvik::cli
