#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wire/ByteOrder.h"

namespace torvik::test {

using Bytes = std::vector<std::uint8_t>;

// A reply with `lengths` in its table and `body` bytes after it; the length
// word is the real size unless `word` says otherwise. Lets a test write
// tables that lie.
inline Bytes Reply(std::int32_t count, const std::vector<std::int32_t>& lengths, std::size_t body,
                   std::int64_t word = -1) {
    // Laid out in place rather than grown: GCC 12 at -O3 misreads the growth.
    const std::size_t bodyAt = 8 + 4 * lengths.size();
    Bytes b(bodyAt + body);
    WriteLittleEndian32(b, 4, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < lengths.size(); ++i)
        WriteLittleEndian32(b, 8 + 4 * i, static_cast<std::uint32_t>(lengths[i]));
    for (std::size_t i = 0; i < body; ++i) b[bodyAt + i] = static_cast<std::uint8_t>(i + 1);
    WriteLittleEndian32(b, 0, static_cast<std::uint32_t>(word < 0 ? static_cast<std::int64_t>(b.size()) : word));
    return b;
}

}  // namespace torvik::test
