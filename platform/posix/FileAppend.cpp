#include "platform/FileAppend.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/FileDescriptor.h"

namespace torvik {
namespace {

int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;  // no progress and no error: give up rather than spin
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

std::span<const std::uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

int AppendToFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return 0;
    const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!file) return errno;
    return WriteAll(file.get(), bytes);
}

int WriteToStandardOutput(std::string_view text) { return WriteAll(STDOUT_FILENO, AsBytes(text)); }

}  // namespace torvik
