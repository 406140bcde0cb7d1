#pragma once
#include <array>
#include <cstdint>

#include "wire/update/FirmwareManifest.h"

namespace torvik::test {

// The P-256 group order n, big-endian.
inline constexpr std::array<std::uint8_t, 32> kP256Order = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51,
};

// The signature's twin (r, n - s), which verifies alike: the subtraction
// byte by byte, apart from the code under test. s must lie in 1 .. n - 1.
inline Signature OtherSignature(Signature signature) {
    int borrow = 0;
    for (std::size_t i = kP256Order.size(); i-- > 0;) {
        int digit = kP256Order[i] - signature[32 + i] - borrow;
        borrow = digit < 0 ? 1 : 0;
        signature[32 + i] = static_cast<std::uint8_t>(digit + 256 * borrow);
    }
    return signature;
}

}  // namespace torvik::test
