#pragma once
#include <cstddef>
#include <cstdint>

namespace torvik {

// The update server's port.
inline constexpr std::uint16_t kUpdateServerPort = 5001;

// Field positions of the tool's requests. Every request opens with the code,
// the computer name, the tool version and the channel; firmware requests
// carry the identity after them, part-one requests the chunk after that.
namespace request_field {
inline constexpr std::int32_t kCode = 0;
inline constexpr std::int32_t kComputerName = 1;
inline constexpr std::int32_t kToolVersion = 2;
inline constexpr std::int32_t kChannel = 3;
inline constexpr std::int32_t kSerial = 4;
inline constexpr std::int32_t kFirmware = 5;
inline constexpr std::int32_t kVersion = 6;
inline constexpr std::int32_t kOffset = 7;
inline constexpr std::int32_t kLength = 8;
}  // namespace request_field

// Fields of a part-two request (kind 0x07), and of a part-one request
// (kinds 0x02 and 0x03).
inline constexpr std::int32_t kFirmwareRequestFields = request_field::kVersion + 1;
inline constexpr std::int32_t kPartOneRequestFields = request_field::kLength + 1;

// Identity field sizes: the serial number, the firmware the interface runs
// and the version asked for.
inline constexpr std::size_t kSerialFieldBytes = 10;
inline constexpr std::size_t kFirmwareFieldBytes = 5;
inline constexpr std::size_t kVersionFieldBytes = 5;

}  // namespace torvik
