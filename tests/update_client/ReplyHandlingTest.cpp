/*
 * Tests CReplyBuffer as the client fills it, attempt by attempt: BeginAttempt sets the key, Space
 * and Commit take bytes written in place, Total counts everything received, and Stored gives the
 * kept plain bytes that CheckReply then judges. The cases cover unmasking across attempts split at
 * awkward cuts, bytes past the announced length, the size limit and length words out of range.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/ReplyBytes.h"
#include "update_client/ReplyBuffer.h"
#include "wire/update/ReplyCheck.h"

namespace torvik::test {
namespace {

using test::Bytes;
using test::Reply;

// Each key differs by seed, so a buffer that kept an earlier attempt's key would unmask wrongly;
// seed 0 gives 1, 8, 15, and seed 1 gives 32, 39, 46.
RandomKey Key(std::uint8_t seed) {
    RandomKey key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + 1);
    return key;
}

// Feeds `bytes` into the buffer in pieces of at most `piece` bytes.
void Feed(CReplyBuffer& buffer, const Bytes& bytes, std::size_t piece) {
    for (std::size_t at = 0; at < bytes.size();) {
        auto space = buffer.Space();
        ASSERT_FALSE(space.empty());
        // n is the smallest of piece, free space and what is left; with piece 7 and 3 bytes left,
        // 3 are committed.
        const std::size_t n = std::min({piece, space.size(), bytes.size() - at});
        std::memcpy(space.data(), bytes.data() + at, n);
        buffer.Commit(n);
        at += n;
    }
}

// Masking restarts at key byte 0 at from and repeats every 16 bytes, as a server masks each
// attempt afresh.
Bytes Masked(const Bytes& plain, std::size_t from, std::size_t to, const RandomKey& key) {
    Bytes out(plain.begin() + static_cast<std::ptrdiff_t>(from), plain.begin() + static_cast<std::ptrdiff_t>(to));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] ^= key[i % 16];
    return out;
}

TEST(ReplyBuffer, UnmasksEachAttemptFromKeyByteZero) {
    const Bytes plain = Reply(3, {400, 300, 250}, 950);
    // Attempts break at awkward places: inside the length word, mid-record.
    const std::size_t cuts[] = {0, 2, 17, 600, plain.size()};
    // One byte per commit, an odd size, and each attempt in a single commit.
    for (std::size_t piece : {1u, 7u, 4096u}) {
        CReplyBuffer buffer;
        // Four attempts cover 0–2, 2–17, 17–600 and 600–end; Total after each equals the cut it
        // ends at, so it counts across attempts.
        for (std::size_t a = 0; a + 1 < std::size(cuts); ++a) {
            const RandomKey key = Key(static_cast<std::uint8_t>(a));
            buffer.BeginAttempt(key);
            Feed(buffer, Masked(plain, cuts[a], cuts[a + 1], key), piece);
            EXPECT_EQ(buffer.Total(), cuts[a + 1]);
        }
        const auto kept = buffer.Stored();
        EXPECT_EQ(Bytes(kept.begin(), kept.end()), plain) << "piece " << piece;
        EXPECT_EQ(CheckReply(kept, buffer.Total()).status, ServerOk);
    }
}

TEST(ReplyBuffer, CountsButDoesNotKeepBytesPastTheLengthWord) {
    Bytes plain = Reply(1, {10}, 10);
    const std::size_t honest = plain.size();
    plain.resize(honest + 100000, 0x77);  // the server sends far more than it announced
    CReplyBuffer buffer;
    buffer.BeginAttempt(Key(1));
    Feed(buffer, Masked(plain, 0, plain.size(), Key(1)), 65536);
    EXPECT_EQ(buffer.Total(), plain.size());
    EXPECT_EQ(buffer.Stored().size(), honest);
    const ReplyCheck check = CheckReply(buffer.Stored(), buffer.Total());
    // The trace carries the stored length, then the total received.
    EXPECT_EQ(check.trace, "=SRE002=" + std::to_string(honest) + "," + std::to_string(plain.size()));
}

TEST(ReplyBuffer, StopsAtTheLimit) {
    CReplyBuffer buffer(1000);
    buffer.BeginAttempt(Key(2));
    Bytes plain = Reply(1, {1}, 1, 1000);
    // Cut to exactly the 1000-byte limit, so the whole feed fits without passing it.
    plain.resize(1000);
    Feed(buffer, Masked(plain, 0, plain.size(), Key(2)), 300);
    EXPECT_FALSE(buffer.OverLimit());
    auto space = buffer.Space();
    ASSERT_FALSE(space.empty());
    // A single byte past the limit makes Commit fail and sets OverLimit.
    EXPECT_FALSE(buffer.Commit(1));
    EXPECT_TRUE(buffer.OverLimit());
}

TEST(ReplyBuffer, AnOutOfRangeLengthWordKeepsNothingMore) {
    for (std::uint32_t word : {0u, 12u, 20000001u, 0xFFFFFFFFu}) {
        Bytes plain = Reply(1, {10}, 10, word);
        CReplyBuffer buffer;
        buffer.BeginAttempt(Key(3));
        Feed(buffer, Masked(plain, 0, plain.size(), Key(3)), 2);
        EXPECT_EQ(buffer.Total(), plain.size());
        // At most the four bytes that hold the length word itself are kept.
        EXPECT_LE(buffer.Stored().size(), 4u) << word;
        EXPECT_EQ(CheckReply(buffer.Stored(), buffer.Total()).status, ServerBadReply);
    }
}

}  // namespace
}  // namespace torvik::test
