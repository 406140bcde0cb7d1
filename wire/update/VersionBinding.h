#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/update/ByteCursor.h"

namespace torvik {

// Which list a version is offered in: the public list (kind 0x05), or only
// the internal-test list (kind 0x06).
enum class ReleaseChannel : std::uint8_t { Release = 0, Internal = 1 };

// What ties a firmware version to where it may go, signed into its format-2
// manifest and into the catalogue snapshot alike:
//   1  name length L, 1 to 255
//   L  the version's whole name, as the version lists carry it
//   1  channel: 0 release, 1 internal
//   4  security version (only grows from one version to the next)
//   1  hardware count H, 1 to kMaxHardwareVersions
//   H  times: length (1 to 255), then a hardware version as QueryInfo(2) reads it
struct VersionBinding {
    std::string name;
    ReleaseChannel channel = ReleaseChannel::Release;
    std::uint32_t securityVersion = 0;
    std::vector<std::string> hardwareVersions;

    bool Fits(std::string_view hardware) const;
    bool operator==(const VersionBinding&) const = default;
};

inline constexpr std::size_t kMaxShortTextBytes = 255;
inline constexpr std::size_t kMaxHardwareVersions = 32;
// The fewest and the most bytes one binding takes.
inline constexpr std::size_t kMinVersionBindingBytes = 1 + 1 + 1 + 4 + 1 + 2;
inline constexpr std::size_t kMaxVersionBindingBytes =
    1 + kMaxShortTextBytes + 1 + 4 + 1 + kMaxHardwareVersions * (1 + kMaxShortTextBytes);

// Whether `binding` can be written: texts of 1 to 255 bytes, 1 to
// kMaxHardwareVersions hardware versions, none twice.
bool Encodable(const VersionBinding& binding);
void AppendVersionBinding(std::vector<std::uint8_t>& out, const VersionBinding& binding);
// Reads one binding; fails the cursor on a length of 0, a channel other than
// 0 or 1, a hardware count of 0 or over the limit, or a hardware version
// listed twice.
bool ReadVersionBinding(CByteCursor& cursor, VersionBinding& out);

}  // namespace torvik
