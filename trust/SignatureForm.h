#pragma once
#include <array>
#include <cstdint>

#include "wire/update/FirmwareManifest.h"

namespace torvik {

// Half the order n of the P-256 group, rounded down, big-endian.
inline constexpr std::array<std::uint8_t, 32> kP256HalfOrder = {
    0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xDE, 0x73, 0x7D, 0x56, 0xD3, 0x8B, 0xCF, 0x42, 0x79, 0xDC, 0xE5, 0x61, 0x7E, 0x31, 0x92, 0xA8,
};

// Whether the s of `signature` (r then s, 32 big-endian bytes each) lies in
// 1 .. n/2. (r, s) and (r, n - s) verify alike; the signer gives, and the
// tool accepts, only the low one, so that a manifest has one signature.
bool HasLowS(const Signature& signature);

}  // namespace torvik
