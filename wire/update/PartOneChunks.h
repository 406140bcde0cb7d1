#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>

namespace torvik {

// Part one is asked for (kind 0x02) in chunks of at most 1 MiB: whole chunks
// at offsets 0, 1 MiB, 2 MiB and so on, then one of the remainder when that
// is not 0.
inline constexpr std::uint32_t kPartOneChunkBytes = 1048576;

struct PartOneChunk {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool operator==(const PartOneChunk&) const = default;
};

// Chunks of a part one of `size` bytes.
constexpr std::uint32_t PartOneChunkCount(std::uint32_t size) {
    return size / kPartOneChunkBytes + (size % kPartOneChunkBytes != 0 ? 1 : 0);
}

// Chunk `index` of a part one of `size` bytes; nothing past the last.
constexpr std::optional<PartOneChunk> PartOneChunkAt(std::uint32_t size, std::uint32_t index) {
    if (index >= PartOneChunkCount(size)) return std::nullopt;
    const std::uint32_t offset = index * kPartOneChunkBytes;
    return PartOneChunk{offset, std::min(kPartOneChunkBytes, size - offset)};
}

}  // namespace torvik
