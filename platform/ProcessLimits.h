#pragma once
#include <cstdint>

namespace torvik {

// The process set-up a long-running server wants. POSIX only: the reference
// server runs on Linux.

// Raises the soft limit of open files to the hard limit; returns the soft
// limit in force afterwards (UINT64_MAX: no limit; 1024 when it cannot be
// read).
std::uint64_t RaiseOpenFilesLimit();

// A write to a closed pipe or socket fails with an error instead of ending
// the process.
void IgnoreBrokenPipes();

}  // namespace torvik
