// The device-log file: raw log chunks appended beside the program.
#include "device/DeviceLogFile.h"

#include "platform/FileAppend.h"
#include "platform/ProgramDirectory.h"

namespace torvik {

int AppendDeviceLog(std::span<const std::uint8_t> bytes, const std::string& stamp, const std::string& directory) {
    const std::string path = (directory.empty() ? ProgramDirectory() : directory) + stamp + "_log.bin";
    if (bytes.size() < 2) return 0;  // one-byte chunks are dropped on purpose
    return AppendToFile(path, bytes);
}

}  // namespace torvik
