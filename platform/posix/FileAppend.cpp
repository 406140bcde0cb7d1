/*
 * Appends bytes to a file, creating it when missing, and writes text to standard output; both
 * return 0 or an errno value.
 */
#include "platform/FileAppend.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/FileDescriptor.h"
#include "platform/posix/WriteAll.h"

namespace torvik {
namespace {

std::span<const std::uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

int AppendToFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    // Nothing to write: returns success without creating the file.
    if (bytes.empty()) return 0;
    // O_APPEND puts every write at the current end of the file.
    const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!file) return errno;
    return WriteAll(file.get(), bytes);
}

int WriteToStandardOutput(std::string_view text) { return WriteAll(STDOUT_FILENO, AsBytes(text)); }

}  // namespace torvik
