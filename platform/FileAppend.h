#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace torvik {

// Appends `bytes` to the end of the file at `path`, creating it (readable by
// everyone, writable by its owner) when it does not exist, and closes it
// again before returning. Writes that are interrupted or only partly done are
// continued. 0 once every byte is written; otherwise the system's error
// number (errno on POSIX, GetLastError() on Windows) of the open or write
// that failed, with the bytes written before it left in the file. No file is
// opened for no bytes. Never blocks beyond the file system's own writes.
int AppendToFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Writes `text` to the process's standard output without a buffer of its
// own, continuing interrupted and partial writes as AppendToFile does. 0 once
// every byte is written; otherwise the system's error number, e.g. when the
// reader has gone away (the bytes are then lost). Blocks while the reader
// does not read.
int WriteToStandardOutput(std::string_view text);

}  // namespace torvik
