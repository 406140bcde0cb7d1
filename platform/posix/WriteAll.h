#pragma once
#include <cstdint>
#include <span>

namespace torvik {

// Writes all of `bytes` to `fd`, again after a signal or a short write.
// Gives 0, or the errno of the write that failed; EIO when a write makes no
// progress and reports no error, rather than spinning.
int WriteAll(int fd, std::span<const std::uint8_t> bytes);

}  // namespace torvik
