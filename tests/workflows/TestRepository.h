#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "update_server/FirmwareRepository.h"

namespace torvik::test {

// Shape of one firmware version made up for a test.
struct VersionShape {
    std::string name = "V3.01";
    std::size_t partOneBytes = 3000;
    std::size_t partTwoRecords = 4;
    std::size_t parameterBlockBytes = 24;
    std::size_t parameterRecords = 2;
    std::size_t recordZeroBytes = 0;  // below 10: the tool records the version
};

// A version whose images are filled with a pattern that depends on `seed`,
// so that a byte written to the wrong place shows.
FirmwareVersion MakeVersion(const VersionShape& shape, std::uint32_t seed = 1);

// A repository offering these versions (in list order) and one information text.
std::shared_ptr<const FirmwareRepository> MakeRepository(std::vector<FirmwareVersion> versions,
                                                         std::string info = "Latest: V3.01\r\n");

// Part two and the parameter part as the records joined together.
Bytes Joined(const std::vector<Bytes>& records);

// The bytes of an 8-bit text as a record carries it, without a zero byte.
Bytes Text(std::string_view text);

}  // namespace torvik::test
