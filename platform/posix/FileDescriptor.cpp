/*
 * Gives FileDescriptor its close step: a single ::close call whose result is not checked.
 */
#include "platform/posix/FileDescriptor.h"

#include <unistd.h>

namespace torvik {

void FileDescriptorTraits::Close(Native fd) noexcept { ::close(fd); }

}  // namespace torvik
