#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz/Require.h"
#include "trust/FirmwareTrust.h"

namespace torvik::fuzz {

// The test keys (tests/keys), so that seeds signed by them reach the
// signature check.
inline constexpr P256Point kVendorPoint{0x04, 0x92, 0xa5, 0xcf, 0x93, 0x51, 0xf4, 0x70, 0xd0, 0xe5, 0xe8, 0xb1, 0x1a,
                                        0x5e, 0x2f, 0xb7, 0x29, 0xba, 0xbc, 0x93, 0x67, 0xee, 0x3d, 0x5c, 0x5b, 0x97,
                                        0x59, 0x8e, 0x0a, 0xfb, 0xec, 0x81, 0x76, 0x4a, 0xdd, 0x20, 0xba, 0xb5, 0xe8,
                                        0x5e, 0x64, 0x42, 0xd7, 0xc8, 0xd1, 0x96, 0x96, 0xa2, 0x7e, 0xc3, 0xf6, 0xb0,
                                        0x5b, 0xae, 0xcd, 0x77, 0x1f, 0x9c, 0xb4, 0x36, 0x12, 0x8d, 0x84, 0x0c, 0x9a};
inline constexpr P256Point kRootPoint{0x04, 0x29, 0xda, 0x1a, 0x44, 0xea, 0x0c, 0x9e, 0xfb, 0x66, 0x9a, 0xef, 0x38,
                                      0x51, 0x1d, 0x02, 0x67, 0xb3, 0x9e, 0xc4, 0x81, 0x3c, 0x7c, 0xa8, 0x4e, 0x5f,
                                      0x45, 0xd8, 0xc4, 0x4c, 0xc4, 0xd5, 0xe2, 0xa7, 0x38, 0x8b, 0x57, 0x90, 0x70,
                                      0xed, 0x7c, 0x73, 0xe9, 0x70, 0xb0, 0x1c, 0xd6, 0x11, 0x80, 0xef, 0x62, 0x10,
                                      0x0e, 0xf4, 0x02, 0x7c, 0x22, 0xd0, 0x35, 0x4e, 0xc1, 0xbf, 0x1c, 0xf2, 0x26};

// `point` as the one trusted key.
inline FirmwareTrust TrustOnly(const P256Point& point) {
    return FirmwareTrust::FromPoints(std::span(&point, 1)).value();
}

// Appends `bytes` to `records` in records of the size a fuzz input's first
// byte stands for (1 to 2041 bytes; the last one shorter), so that one input
// reaches both a reply in a few large records and one in many small ones.
inline void AppendRecords(std::uint8_t sizeByte, std::span<const std::uint8_t> bytes,
                          std::vector<std::span<const std::uint8_t>>& records) {
    const std::size_t size = static_cast<std::size_t>(sizeByte) * 8 + 1;
    for (std::size_t at = 0; at < bytes.size(); at += size)
        records.push_back(bytes.subspan(at, std::min(size, bytes.size() - at)));
}

// A check against a trusted key only ever says yes or no: a refusal with its
// reason, an acceptance with none, and only of what parses.
template <typename Checked>
void RequireYesOrNo(const std::optional<Checked>& checked, const std::string& mismatch, bool parsed) {
    Require(checked.has_value() == mismatch.empty());
    Require(!checked || parsed);
}

}  // namespace torvik::fuzz
