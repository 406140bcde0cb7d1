#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace torvik {

// Both wires, to the interface and to the update server, carry little-endian
// integers. This is the one reader and writer of them. Callers check that the
// bytes read or written (`offset + 2`, `offset + 4`) are there.
constexpr std::uint32_t ReadLittleEndian16(std::span<const std::uint8_t> bytes, std::size_t offset = 0) {
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8;
}

constexpr std::uint32_t ReadLittleEndian32(std::span<const std::uint8_t> bytes, std::size_t offset = 0) {
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

constexpr std::array<std::uint8_t, 2> LittleEndian16(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

constexpr std::array<std::uint8_t, 4> LittleEndian32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

constexpr void WriteLittleEndian32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
    const auto word = LittleEndian32(value);
    for (std::size_t i = 0; i < word.size(); ++i) bytes[offset + i] = word[i];
}

inline void AppendLittleEndian32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    const auto word = LittleEndian32(value);
    bytes.insert(bytes.end(), word.begin(), word.end());
}

}  // namespace torvik
