#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace torvik {

// Appends one chunk of the interface's log to "<directory><stamp>_log.bin",
// opened and closed for the chunk; `directory` ends in a separator, and
// empty means the program's (ProgramDirectory()). Gives 0 when the chunk was
// saved or, being one byte, dropped on purpose; otherwise the system's error
// number of the open or write that failed.
int AppendDeviceLog(std::span<const std::uint8_t> bytes, const std::string& stamp, const std::string& directory = {});

}  // namespace torvik
