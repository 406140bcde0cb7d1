#pragma once
#include <array>
#include <cstdint>

namespace torvik {

// Request kinds of the update server, the third byte of the request code.
namespace request_kind {
inline constexpr std::uint8_t kPartOneChunk = 0x02;
inline constexpr std::uint8_t kPartOneSize = 0x03;
inline constexpr std::uint8_t kVersionInfo = 0x04;
inline constexpr std::uint8_t kVersionList = 0x05;
inline constexpr std::uint8_t kInternalTestVersionList = 0x06;
inline constexpr std::uint8_t kPartTwo = 0x07;
// Sent only by a build with a firmware key: the selected version's signed manifest.
inline constexpr std::uint8_t kFirmwareManifest = 0x08;
// Sent only by a build with a firmware key: the signed catalogue snapshot.
inline constexpr std::uint8_t kCatalogueSnapshot = 0x09;
// Sent only by a build with a root key: the root-signed release-key list.
inline constexpr std::uint8_t kReleaseKeyList = 0x0A;
}  // namespace request_kind

// Field 0 of every request: 0x0B 0x01 and the kind.
inline constexpr std::array<std::uint8_t, 2> kRequestCodePrefix{0x0B, 0x01};
constexpr std::array<std::uint8_t, 3> RequestCode(std::uint8_t kind) {
    return {kRequestCodePrefix[0], kRequestCodePrefix[1], kind};
}

// Field 3 of every request: the text "ch".
inline constexpr std::array<std::uint8_t, 2> kChannelField{0x63, 0x68};

}  // namespace torvik
