#pragma once
#include "platform/UniqueHandle.h"

namespace torvik {

// A POSIX file descriptor; sockets are descriptors too. Closing is not
// retried after EINTR: on Linux the descriptor is gone either way.
struct FileDescriptorTraits {
    using Native = int;
    static constexpr Native Invalid() noexcept { return -1; }
    static void Close(Native fd) noexcept;
};

using FileDescriptor = CUniqueHandle<FileDescriptorTraits>;

}  // namespace torvik
