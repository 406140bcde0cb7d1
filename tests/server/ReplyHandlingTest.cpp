/*
 * Tests CheckReply and ReplyBuffer. CheckReply validates a reply laid out as a 32-bit length word,
 * a 32-bit record count, a table of 32-bit record lengths and then the record bytes. ReplyBuffer
 * takes masked bytes one attempt at a time, unmasks them, and keeps no more than the length word
 * announces while counting everything it receives. Reply builds these replies, Key and Masked
 * produce the XOR-masked stream a server sends with a 16-byte key, and Feed pushes bytes through
 * the buffer's Space/Commit pair in pieces of a chosen size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/ReplyBuffer.h"
#include "server/ReplyCheck.h"

namespace torvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& b, std::uint32_t v) {
    // The value is written low byte first.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A reply with `lengths` in its table and `body` bytes after it; the length
// word is the real size unless `word` says otherwise.
Bytes Reply(std::int32_t count, const std::vector<std::int32_t>& lengths, std::size_t body,
            std::int64_t word = -1) {
    Bytes b;
    Put(b, 0);
    Put(b, static_cast<std::uint32_t>(count));
    for (auto l : lengths) Put(b, static_cast<std::uint32_t>(l));
    for (std::size_t i = 0; i < body; ++i) b.push_back(static_cast<std::uint8_t>(i + 1));
    // When word is negative, the real size is written, so for example Reply(1, {5}, 5) has 4 + 4 +
    // 4 + 5 = 17 in its length word.
    const auto w = static_cast<std::uint32_t>(word < 0 ? static_cast<std::int64_t>(b.size()) : word);
    // The length word goes in last, over the placeholder Put wrote at offset 0, because the size
    // is known only once the body is built.
    std::memcpy(b.data(), &w, 4);
    return b;
}

TEST(ReplyCheck, RefusesMalformedRepliesWithOneTraceLine) {
    const struct {
        const char* name;
        Bytes reply;
        std::string trace;
    } cases[] = {
        {"twelve bytes, honest word", Reply(1, {0}, 0), "=SRE001=12"},
        {"nothing", {}, "=SRE001=0"},
        {"word says more", [] { Bytes b = Reply(1, {78}, 78, 100); return b; }(), "=SRE002=100,90"},
        {"word says less", Reply(1, {5}, 5, 13), "=SRE002=13,17"},
        {"negative word", Reply(1, {5}, 5, 0xFFFFFFFF), "=SRE002=-1,17"},
        {"too many records", Reply(12001, {}, 8), "Reply refused: 12001 records"},
        {"table past end", Reply(3, {1, 1}, 1), "Reply refused: record table past end"},
        {"negative length", Reply(2, {1, -4}, 8), "Reply refused: record 1 length -4"},
        {"record too long", Reply(2, {1, 1101}, 1200), "Reply refused: record 1 length 1101"},
        {"record past end", Reply(2, {3, 6}, 8), "Reply refused: record 1 past end"},
        {"huge length past end", Reply(1, {0x7FFFFFFF}, 4), "Reply refused: record 0 length 2147483647"},
    };
    for (const auto& c : cases) {
        // CheckReply receives the stored bytes and the total received separately, so a false
        // length word can be reported against the true count.
        const ReplyCheck check = CheckReply(c.reply, c.reply.size());
        // Worked sizes for these rows: "word says more" is 12 + 78 = 90 bytes under a word of 100.
        // "table past end" needs 8 + 3 × 4 = 20 bytes but has 17. "record past end" asks for 3 + 6
        // = 9 of 8 body bytes. A word of 0xFFFFFFFF is reported as signed −1. The 0x7FFFFFFF
        // length is reported as a length fault before any sum past the end is formed.
        EXPECT_EQ(check.status, ServerBadReply) << c.name;
        EXPECT_EQ(check.trace, c.trace) << c.name;
    }
}

TEST(ReplyCheck, SplitsRecordsAtTheirOffsets) {
    const Bytes reply = Reply(2, {3, 5}, 8);
    const ReplyCheck check = CheckReply(reply, reply.size());
    ASSERT_EQ(check.status, ServerOk);
    EXPECT_EQ(check.count, 2);
    ASSERT_EQ(check.records.size(), 2u);
    // Two records need a table of 8 bytes after the 8-byte header, so record 0 starts at 16 and
    // record 1 at 16 + 3 = 19.
    EXPECT_EQ(check.records[0].offset, 16u);
    EXPECT_EQ(check.records[0].length, 3u);
    EXPECT_EQ(check.records[1].offset, 19u);
    EXPECT_EQ(check.records[1].length, 5u);
}

TEST(ReplyCheck, AcceptsLimitsAndNonPositiveCounts) {
    // Exactly 12000 empty records and a record of exactly 1100 bytes pass.
    Bytes most = Reply(12000, std::vector<std::int32_t>(12000, 0), 0);
    EXPECT_EQ(CheckReply(most, most.size()).status, ServerOk);
    Bytes longest = Reply(1, {1100}, 1100);
    EXPECT_EQ(CheckReply(longest, longest.size()).status, ServerOk);
    // Trailing bytes after the last record are tolerated.
    Bytes trailing = Reply(1, {2}, 6);
    EXPECT_EQ(CheckReply(trailing, trailing.size()).status, ServerOk);

    // A count of zero or below gives no records, keeps the count as sent, and leaves the 5 body
    // bytes as tolerated trailing bytes.
    for (std::int32_t count : {0, -1, -100000}) {
        const Bytes reply = Reply(count, {}, 5);
        const ReplyCheck check = CheckReply(reply, reply.size());
        EXPECT_EQ(check.status, ServerOk) << count;
        EXPECT_EQ(check.count, count);
        EXPECT_TRUE(check.records.empty());
    }
}

TEST(ReplyCheck, RefusesMoreThanTheLimitWhateverTheBytes) {
    const Bytes reply = Reply(1, {1}, 1);
    // Only the total is compared with the limit here; the 13 stored bytes make a valid reply, yet
    // the reply is refused.
    const ReplyCheck check = CheckReply(reply, kMaxReplyTotal + 1);
    EXPECT_EQ(check.status, ServerBadReply);
    EXPECT_EQ(check.trace, "Reply refused: more than 20000000 bytes");
}

RandomKey Key(std::uint8_t seed) {
    RandomKey key;
    // Each seed gives a different key, and every byte wraps to 8 bits.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + 1);
    return key;
}

// Feeds `bytes` into the buffer in pieces of at most `piece` bytes.
void Feed(ReplyBuffer& buffer, const Bytes& bytes, std::size_t piece) {
    for (std::size_t at = 0; at < bytes.size();) {
        auto space = buffer.Space();
        // Space must not come back empty while bytes remain, even when the stored part is full,
        // because bytes past the length word still have to be counted.
        ASSERT_FALSE(space.empty());
        const std::size_t n = std::min({piece, space.size(), bytes.size() - at});
        std::memcpy(space.data(), bytes.data() + at, n);
        buffer.Commit(n);
        at += n;
    }
}

Bytes Masked(const Bytes& plain, std::size_t from, std::size_t to, const RandomKey& key) {
    Bytes out(plain.begin() + static_cast<std::ptrdiff_t>(from), plain.begin() + static_cast<std::ptrdiff_t>(to));
    // The key index restarts at 0 for each slice, which matches a buffer that unmasks every
    // attempt from key byte zero.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] ^= key[i % 16];
    return out;
}

TEST(ReplyBuffer, UnmasksEachAttemptFromKeyByteZero) {
    const Bytes plain = Reply(3, {400, 300, 250}, 950);
    // Attempts break at awkward places: inside the length word, mid-record.
    const std::size_t cuts[] = {0, 2, 17, 600, plain.size()};
    // The pieces are single bytes, an odd size of 7, and 4096, which is larger than the whole
    // reply.
    for (std::size_t piece : {1u, 7u, 4096u}) {
        ReplyBuffer buffer;
        for (std::size_t a = 0; a + 1 < std::size(cuts); ++a) {
            const RandomKey key = Key(static_cast<std::uint8_t>(a));
            buffer.BeginAttempt(key);
            Feed(buffer, Masked(plain, cuts[a], cuts[a + 1], key), piece);
            // Total keeps counting across attempts, so after each attempt it equals that attempt's
            // end cut.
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
    ReplyBuffer buffer;
    buffer.BeginAttempt(Key(1));
    Feed(buffer, Masked(plain, 0, plain.size(), Key(1)), 65536);
    EXPECT_EQ(buffer.Total(), plain.size());
    // Stored stops at the length word, while Total counts all 100000 extra bytes as well.
    EXPECT_EQ(buffer.Stored().size(), honest);
    const ReplyCheck check = CheckReply(buffer.Stored(), buffer.Total());
    // The trace gives the length word first and then the total received.
    EXPECT_EQ(check.trace, "=SRE002=" + std::to_string(honest) + "," + std::to_string(plain.size()));
}

TEST(ReplyBuffer, StopsAtTheLimit) {
    // The limit is 1000 bytes; a length word of 1000 and a reply padded to exactly 1000 bytes fill
    // the buffer up to it without passing it.
    ReplyBuffer buffer(1000);
    buffer.BeginAttempt(Key(2));
    Bytes plain = Reply(1, {1}, 1, 1000);
    plain.resize(1000);
    Feed(buffer, Masked(plain, 0, plain.size(), Key(2)), 300);
    EXPECT_FALSE(buffer.OverLimit());
    auto space = buffer.Space();
    ASSERT_FALSE(space.empty());
    // One byte past the limit makes Commit return false and sets OverLimit.
    EXPECT_FALSE(buffer.Commit(1));
    EXPECT_TRUE(buffer.OverLimit());
}

TEST(ReplyBuffer, AnOutOfRangeLengthWordKeepsNothingMore) {
    // Word 0 is below any header and 20000001 is one past the 20000000 total limit; with each
    // word, at most the 4-byte length word itself is kept.
    for (std::uint32_t word : {0u, 12u, 20000001u, 0xFFFFFFFFu}) {
        Bytes plain = Reply(1, {10}, 10, word);
        ReplyBuffer buffer;
        buffer.BeginAttempt(Key(3));
        Feed(buffer, Masked(plain, 0, plain.size(), Key(3)), 2);
        EXPECT_EQ(buffer.Total(), plain.size());
        EXPECT_LE(buffer.Stored().size(), 4u) << word;
        EXPECT_EQ(CheckReply(buffer.Stored(), buffer.Total()).status, ServerBadReply);
    }
}

}  // namespace
}  // namespace torvik
