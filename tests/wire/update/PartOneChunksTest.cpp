// Part one's chunks: whole mebibytes, then the remainder.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "wire/update/PartOneChunks.h"

namespace torvik::test {
namespace {

// For 0xFFFFFFFF bytes, the last chunk starts at 4095 * 1048576 = 4293918720 and holds the
// remaining 1048575 bytes. A size of 0 has no chunks at all.
TEST(PartOneChunks, WholeMebibytesThenTheRemainder) {
    const struct {
        std::uint32_t size;
        std::uint32_t count;
        std::optional<PartOneChunk> last;
    } cases[] = {
        {1048576, 1, PartOneChunk{0, 1048576}},
        {1048577, 2, PartOneChunk{1048576, 1}},
        {3 * 1048576 + 5, 4, PartOneChunk{3145728, 5}},
        {5, 1, PartOneChunk{0, 5}},
        {0, 0, std::nullopt},
        {0xFFFFFFFF, 4096, PartOneChunk{4095u * 1048576u, 1048575}},
    };
    for (const auto& c : cases) {
        std::vector<PartOneChunk> chunks;
        // The loop walks indexes until PartOneChunkAt returns nothing. It must return empty for
        // every index past the last chunk, or the loop never ends.
        for (std::uint32_t index = 0;; ++index) {
            const auto chunk = PartOneChunkAt(c.size, index);
            if (!chunk) break;
            chunks.push_back(*chunk);
        }
        ASSERT_EQ(chunks.size(), c.count) << c.size;
        EXPECT_EQ(PartOneChunkCount(c.size), c.count) << c.size;
        // Back to back from offset 0, every chunk but the last a whole mebibyte.
        std::uint64_t next = 0;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].offset, next) << c.size << " chunk " << i;
            if (i + 1 < chunks.size()) {
                EXPECT_EQ(chunks[i].length, kPartOneChunkBytes) << c.size << " chunk " << i;
            }
            next += chunks[i].length;
        }
        // The chunks cover the whole size, with no gap and no overlap.
        EXPECT_EQ(next, c.size);
        if (c.last) {
            EXPECT_EQ(chunks.back(), *c.last) << c.size;
        }
    }
}

}  // namespace
}  // namespace torvik::test
