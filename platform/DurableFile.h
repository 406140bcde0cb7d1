#pragma once
#include <cstdint>
#include <filesystem>
#include <span>

namespace torvik {

// Replaces the file at `path` with `bytes`. A reader sees the old file or the
// new one whole, never half of one, and a crash after success keeps the new
// one: the bytes go to "<path>.new" (on POSIX readable by everyone and
// writable by its owner, 0644, whatever the umask), are flushed to the disk,
// renamed over `path`, and the rename is flushed too. 0 once done; otherwise
// the system's error number (errno, or Windows' GetLastError) of the step
// that failed, with the ".new" file removed and the old file left as it was.
int ReplaceFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace torvik
