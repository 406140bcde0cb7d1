/*
 * Splits a 32-bit value into four bytes, lowest first: 0x12345678 gives 78 56 34 12.
 */
#pragma once
#include <array>
#include <cstdint>

namespace torvik {

constexpr std::array<std::uint8_t, 4> LittleEndian32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

}  // namespace torvik
