#include "platform/DurableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/FileDescriptor.h"
#include "platform/posix/WriteAll.h"

namespace torvik {
namespace {

int WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file) return errno;
    // The umask may have taken bits away that the service reading it needs.
    if (::fchmod(file.get(), 0644) != 0) return errno;
    if (const int error = WriteAll(file.get(), bytes)) return error;
    if (::fsync(file.get()) != 0) return errno;
    return 0;
}

}  // namespace

int ReplaceFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const std::string temporary = path.string() + ".new";
    int error = WriteNewFile(temporary, bytes);
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename lasts only once the folder that holds it is on the disk.
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    const FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory) return errno;
    return ::fsync(directory.get()) == 0 ? 0 : errno;
}

}  // namespace torvik
