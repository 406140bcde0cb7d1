// The choice of the folder for files "beside the program", made once, and
// the tests' way to move it.
#include <mutex>

#include "platform/ProgramDirectory.h"
#include "platform/SystemOutputDirectory.h"

namespace torvik {
namespace {

std::mutex overrideMutex;
std::string overrideDirectory;

}  // namespace

std::string ProgramDirectory() {
    {
        std::lock_guard lock(overrideMutex);
        if (!overrideDirectory.empty()) return overrideDirectory;
    }
    static const std::string directory = SystemOutputDirectory();
    return directory;
}

void OverrideProgramDirectory(std::string directory) {
    std::lock_guard lock(overrideMutex);
    overrideDirectory = std::move(directory);
}

}  // namespace torvik
