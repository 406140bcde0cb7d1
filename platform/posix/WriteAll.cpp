/*
 * Loops over write, moving forward by each partial count, until the whole buffer is written or a
 * write fails.
 */
#include "platform/posix/WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace torvik {

int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    // An empty span writes nothing and gives 0.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace torvik
