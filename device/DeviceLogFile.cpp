// The device-log file: raw log chunks appended beside the program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "device/DeviceLink.h"
#include "platform/ProgramDirectory.h"

namespace torvik {
namespace {

// Closes the descriptor when the chunk is done, whatever happened.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

int AppendDeviceLog(std::span<const std::uint8_t> bytes, const std::string& stamp) {
    const std::string path = ProgramDirectory() + stamp + "_log.bin";
    if (bytes.size() < 2) return 0;  // one-byte chunks are dropped on purpose
    const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (file.get() < 0) return errno;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace torvik
