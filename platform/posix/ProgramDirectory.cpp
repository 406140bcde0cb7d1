/*
 * Chooses where the tool writes its output and its state on POSIX. Output goes beside the
 * executable when that folder is writable, otherwise under $XDG_DATA_HOME or ~/.local/share. State
 * goes under $XDG_STATE_HOME or ~/.local/state. The Pick functions take the environment as
 * arguments and touch nothing else. The System functions read /proc/self/exe, the environment and
 * the password database and feed them in. Of all these folders, only a chosen output folder away
 * from the executable is created here.
 */
#include "platform/ProgramDirectory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/SystemOutputDirectory.h"
#include "platform/posix/StateDirectory.h"

namespace torvik {
namespace {

std::string ExecutableDirectory() {
    char path[4096];
    // readlink adds no terminator and truncates silently, so one byte is held back. The result
    // keeps its trailing '/' so that names can be appended to it.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    const std::string full(path, static_cast<std::size_t>(length));
    const std::size_t slash = full.rfind('/');
    return slash == std::string::npos ? std::string{} : full.substr(0, slash + 1);
}

std::string HomeDirectory() {
    // HOME counts only when it is absolute; otherwise the password entry of the real user id
    // supplies the home folder.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return {};
}

// Creates each missing directory of an absolute path, for this user only.
bool MakeDirectories(const std::string& path) {
    // Starts after the leading '/' and makes each prefix that ends at a '/' in turn: /a/b/ makes
    // /a and then /a/b. A last part with no trailing '/' is not made, and the paths chosen here
    // all end in '/'.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

std::string SystemOutputDirectory() {
    const std::string own = ExecutableDirectory();
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const std::string chosen = PickOutputDirectory(own, !own.empty() && ::access(own.c_str(), W_OK) == 0,
                                                   dataHome != nullptr ? dataHome : "", HomeDirectory());
    // The executable's own folder already exists, so only an XDG or home choice is created. An
    // empty result means there is no usable folder, and it is passed on as empty.
    if (chosen.empty() || chosen == own) return chosen;
    return MakeDirectories(chosen) ? chosen : std::string{};
}

ProgramFolders SystemProgramFolders() {
    ProgramFolders folders;
    folders.program = ExecutableDirectory();
    folders.programWritable = !folders.program.empty() && ::access(folders.program.c_str(), W_OK) == 0;
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    folders.state = PickStateDirectory(stateHome != nullptr ? stateHome : "", HomeDirectory());
    return folders;
}

std::string PickStateDirectory(const std::string& stateHome, const std::string& home) {
    // For example, stateHome /s gives /s/TorvikUpdateTool/. A relative XDG value is passed over
    // just like an empty one.
    if (!stateHome.empty() && stateHome.front() == '/') return stateHome + "/TorvikUpdateTool/";
    if (!home.empty() && home.front() == '/') return home + "/.local/state/TorvikUpdateTool/";
    return {};
}

std::string PickOutputDirectory(const std::string& programDirectory, bool programDirectoryWritable,
                                const std::string& dataHome, const std::string& home) {
    if (programDirectoryWritable) return programDirectory;
    if (!dataHome.empty() && dataHome.front() == '/') return dataHome + "/TorvikUpdateTool/";
    if (!home.empty() && home.front() == '/') return home + "/.local/share/TorvikUpdateTool/";
    return {};
}

}  // namespace torvik
