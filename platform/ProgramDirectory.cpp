/*
 * Finds the folder of the running executable through /proc/self/exe, with its trailing '/', and
 * lets tests replace the answer. ProgramDirectory looks at the override under a mutex first, and
 * only then works out the executable's folder once and keeps it.
 */
#include <unistd.h>

#include <mutex>

#include "platform/ProgramDirectory.h"

namespace torvik {
namespace {

std::mutex overrideMutex;
std::string overrideDirectory;

std::string ExecutableDirectory() {
    char path[4096];
    // readlink writes no terminating NUL, so the text is built from `length`; a failure or an
    // empty result gives the empty text.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    const std::string full(path, static_cast<std::size_t>(length));
    const std::size_t slash = full.rfind('/');
    return slash == std::string::npos ? std::string{} : full.substr(0, slash + 1);
}

}  // namespace

std::string ProgramDirectory() {
    {
        std::lock_guard lock(overrideMutex);
        if (!overrideDirectory.empty()) return overrideDirectory;
    }
    // Worked out on the first call that finds no override, then kept for the rest of the program.
    static const std::string directory = ExecutableDirectory();
    return directory;
}

void OverrideProgramDirectory(std::string directory) {
    std::lock_guard lock(overrideMutex);
    overrideDirectory = std::move(directory);
}

}  // namespace torvik
