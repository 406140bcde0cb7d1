// The reply: laid out and masked by a server, checked by the client.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ReplyBytes.h"
#include "wire/update/ReplyCheck.h"
#include "wire/update/ReplyDue.h"
#include "wire/update/ReplyEncoding.h"
#include "wire/update/ReplyHead.h"
#include "wire/update/ReplyMask.h"

namespace torvik::test {
namespace {

// A reply is a little-endian total length (28), the record count (3) and one length word per
// record (3, 0, 5), then the records back to back. The empty record takes a length word and no
// bytes.
TEST(ReplyEncoding, LaysOutLengthCountTableAndBytes) {
    const std::vector<Bytes> records = {{0xAA, 0xBB, 0xCC}, {}, {1, 2, 3, 4, 5}};
    const Bytes expected = {28, 0, 0, 0, 3, 0, 0,    0,    3,    0, 0, 0, 0, 0,
                            0,  0, 5, 0, 0, 0, 0xAA, 0xBB, 0xCC, 1, 2, 3, 4, 5};
    EXPECT_EQ(EncodeReply(records), expected);
    Bytes masked = expected;
    std::array<std::uint8_t, 16> key{};
    for (std::size_t i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(i + 1);
    // Masking XORs each byte with the 16-byte key in turn, so masking twice with the same key
    // restores the bytes.
    MaskReply(masked, key);
    EXPECT_EQ(masked[0], 28 ^ 1);
    // Byte 16 is the low byte of the third record's length, 5.
    EXPECT_EQ(masked[16], 5 ^ 1);  // key byte 0 again after 16 bytes
    MaskReply(masked, key);
    EXPECT_EQ(masked, expected);
}

TEST(ReplyEncoding, HeadComesFromTheRecordLengthsAlone) {
    // Records of 3 and 5 bytes: 24 bytes in all, records from offset 16.
    const std::uint32_t lengths[] = {3, 5};
    const Bytes expected = {0x18, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0};
    // ReplyHeadBytes(2) is 8 + 4 * 2 = 16. The buffer is prefilled with 0xEE so any head byte left
    // unwritten would show.
    Bytes head(ReplyHeadBytes(2), 0xEE);
    ASSERT_TRUE(WriteReplyHead(lengths, head));
    EXPECT_EQ(head, expected);
    EXPECT_EQ(ReplyTotalLength(lengths), 24u);

    // A buffer of the wrong size is left alone.
    for (std::size_t size : {15u, 17u}) {
        Bytes wrong(size, 0xEE);
        EXPECT_FALSE(WriteReplyHead(lengths, wrong)) << size;
        EXPECT_EQ(wrong, Bytes(size, 0xEE)) << size;
    }
    // A total beyond the 32-bit length word is refused.
    const std::uint32_t huge[] = {0xFFFFFFF0u, 0x20};
    Bytes head2(ReplyHeadBytes(2));
    EXPECT_FALSE(ReplyTotalLength(huge));
    EXPECT_FALSE(WriteReplyHead(huge, head2));
}

// With a phase, byte i is XORed with key[(phase + i) % 16]. A piece masked at its own offset
// therefore gets the same key bytes it would get inside the whole reply.
TEST(ReplyMask, ChunksMaskedAtTheirPhaseEqualTheWholeAttempt) {
    std::array<std::uint8_t, 16> key{};
    for (std::size_t i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(0x10 + i);

    // Zero bytes show the key itself, turned to the phase.
    Bytes zeros(3, 0);
    // Phase 15 starts at key byte 15 (0x1F) and wraps to bytes 0 and 1.
    MaskReply(zeros, key, 15);
    EXPECT_EQ(zeros, (Bytes{0x1F, 0x10, 0x11}));
    Bytes wrapped(2, 0);
    // 16000 is a multiple of 16, so this phase acts as 2.
    MaskReply(wrapped, key, 16 * 1000 + 2);
    EXPECT_EQ(wrapped, (Bytes{0x12, 0x13}));

    Bytes plain(100);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + 3);
    Bytes whole = plain;
    MaskReply(whole, key);
    // The piece sizes lie below, at and above 16. Wherever 100 is not a multiple of the size, the
    // last piece is shorter.
    for (std::size_t chunk : {1u, 5u, 15u, 16u, 17u, 33u, 100u}) {
        Bytes pieces = plain;
        for (std::size_t at = 0; at < pieces.size(); at += chunk) {
            const std::size_t n = std::min(chunk, pieces.size() - at);
            // Each piece is masked with its start offset as the phase.
            MaskReply(std::span(pieces).subspan(at, n), key, at);
        }
        EXPECT_EQ(pieces, whole) << "chunks of " << chunk;
    }
}

TEST(ReplyMask, WordsAndTailTakeTheKeyByteOfTheirPhaseInPlaceAndWhileCopying) {
    // Lengths around the 16-byte words, phases that turn the key; each byte
    // against the key byte of its own phase, so a word with its key halves
    // swapped or a tail that restarts the key shows.
    std::array<std::uint8_t, 16> key{};
    for (std::size_t i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(0xA0 + 3 * i);
    for (const std::size_t length : {0u, 7u, 16u, 17u, 31u, 64u, 100u}) {
        for (const std::size_t phase : {0u, 3u, 8u, 15u, 16u * 1000u + 9u}) {
            Bytes plain(length);
            for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<std::uint8_t>(i * 29 + 1);
            Bytes expected(length);
            for (std::size_t i = 0; i < length; ++i)
                expected[i] = static_cast<std::uint8_t>(plain[i] ^ key[(phase + i) % 16]);

            Bytes inPlace = plain;
            MaskReply(inPlace, key, phase);
            EXPECT_EQ(inPlace, expected) << length << " bytes at phase " << phase;

            // Copying leaves the source alone and writes nothing past its size.
            const Bytes source = plain;
            // Three guard bytes of 0x5A past the copy's length catch any write beyond the source's
            // size.
            Bytes copy(length + 3, 0x5A);
            MaskReplyCopy(copy, source, key, phase);
            EXPECT_EQ(source, plain);
            EXPECT_EQ(Bytes(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(length)), expected)
                << length << " bytes at phase " << phase;
            EXPECT_EQ(Bytes(copy.begin() + static_cast<std::ptrdiff_t>(length), copy.end()), Bytes(3, 0x5A));
        }
    }
}

// A reply of 12 bytes or none gets "=SRE001=" with its size. A length word that disagrees with the
// size gets "=SRE002=", the word read as signed, then the size, e.g. 13 against 17 bytes. Other
// faults get one "Reply refused" line.
TEST(ReplyCheck, RefusesMalformedRepliesWithOneTraceLine) {
    const struct {
        const char* name;
        Bytes reply;
        std::string trace;
    } cases[] = {
        {"twelve bytes, honest word", Reply(1, {0}, 0), "=SRE001=12"},
        {"nothing", {}, "=SRE001=0"},
        {"word says more",
         [] {
             Bytes b = Reply(1, {78}, 78, 100);
             return b;
         }(),
         "=SRE002=100,90"},
        {"word says less", Reply(1, {5}, 5, 13), "=SRE002=13,17"},
        {"negative word", Reply(1, {5}, 5, 0xFFFFFFFF), "=SRE002=-1,17"},
        {"too many records", Reply(12001, {}, 8), "Reply refused: 12001 records"},
        {"table past end", Reply(3, {1, 1}, 1), "Reply refused: record table past end"},
        {"negative length", Reply(2, {1, -4}, 8), "Reply refused: record 1 length -4"},
        {"record too long", Reply(2, {1, 1101}, 1200), "Reply refused: record 1 length 1101"},
        {"record past end", Reply(2, {3, 6}, 8), "Reply refused: record 1 past end"},
        {"huge length past end", Reply(1, {0x7FFFFFFF}, 4), "Reply refused: record 0 length 2147483647"},
    };
    // The huge-length case is reported as a length over 1100, not as past the end, so each
    // record's length is checked before its end.
    for (const auto& c : cases) {
        // The second argument is the size counted against the limit. Passing the real size leaves
        // the bytes to decide.
        const ReplyCheck check = CheckReply(c.reply, c.reply.size());
        EXPECT_EQ(check.status, ServerBadReply) << c.name;
        EXPECT_EQ(check.trace, c.trace) << c.name;
    }
}

// Records start after 8 + 4 * 2 = 16 head bytes, so record 0 is at 16 and record 1 at 16 + 3 = 19.
TEST(ReplyCheck, SplitsRecordsAtTheirOffsets) {
    const Bytes reply = Reply(2, {3, 5}, 8);
    const ReplyCheck check = CheckReply(reply, reply.size());
    ASSERT_EQ(check.status, ServerOk);
    EXPECT_EQ(check.count, 2);
    ASSERT_EQ(check.records.size(), 2u);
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

    // A count of zero or below passes with no records and is reported back unchanged, negative
    // values included.
    for (std::int32_t count : {0, -1, -100000}) {
        const Bytes reply = Reply(count, {}, 5);
        const ReplyCheck check = CheckReply(reply, reply.size());
        EXPECT_EQ(check.status, ServerOk) << count;
        EXPECT_EQ(check.count, count);
        EXPECT_TRUE(check.records.empty());
    }
}

// A size over kMaxReplyTotal is refused from the given size alone, even though the reply's bytes
// are well formed. The trace names 20000000 bytes.
TEST(ReplyCheck, RefusesMoreThanTheLimitWhateverTheBytes) {
    const Bytes reply = Reply(1, {1}, 1);
    const ReplyCheck check = CheckReply(reply, kMaxReplyTotal + 1);
    EXPECT_EQ(check.status, ServerBadReply);
    EXPECT_EQ(check.trace, "Reply refused: more than 20000000 bytes");
}

// ReplyLengthDue gives the total still owed only once a whole, valid head is held and the held
// bytes fall short of the word. Too little head, a whole reply, or a head its checks refuse all
// give nothing.
TEST(ReplyDue, OnlyAWholeHeadThatAsksForMoreMakesAnEarlyEndACut) {
    // Records of 3 and 5 bytes: 24 bytes, the head the first 16.
    const Bytes whole = Reply(2, {3, 5}, 8);
    // first keeps the first n bytes of a reply.
    const auto first = [](Bytes bytes, std::size_t n) {
        bytes.resize(n);
        return bytes;
    };
    const auto held = [&](std::size_t n) { return first(whole, n); };
    const struct {
        const char* name;
        Bytes held;
        std::optional<std::uint32_t> due;
    } cases[] = {
        {"nothing", {}, std::nullopt},
        {"inside the fixed head", held(7), std::nullopt},
        {"inside the record table", held(15), std::nullopt},
        {"the head and nothing more", held(16), 24},
        {"inside the last record", held(23), 24},
        {"the whole reply", whole, std::nullopt},
        {"more than the word", Reply(1, {5}, 5, 13), std::nullopt},
        {"no records: the two words are the head", first(Reply(0, {}, 10), 16), 18},
        {"word under 13", first(Reply(1, {0}, 0, 12), 8), std::nullopt},
        {"word past the limit", Reply(1, {5}, 5, 20000001), std::nullopt},
        {"too many records", Reply(12001, {}, 8, 100000), std::nullopt},
        {"table past the word", Reply(3, {1, 1, 1}, 0, 19), std::nullopt},
        {"negative record", Reply(2, {1, -4}, 0, 100), std::nullopt},
        {"record over 1100", Reply(1, {1101}, 0, 2000), std::nullopt},
        {"records past the word", Reply(2, {30, 30}, 0, 70), std::nullopt},
        {"records short of the word", Reply(2, {30, 30}, 0, 100), 100},
    };
    // With no records, 16 held bytes of an 18-byte reply still owe 18. Records of 30 and 30 end at
    // 76, so against a word of 100 they owe 100, but against a word of 70 they are refused.
    for (const auto& c : cases) EXPECT_EQ(ReplyLengthDue(c.held), c.due) << c.name;
}

// The head of a reply still arriving promises where every record lies, or
// says that more bytes are needed, or that no record can be promised.
TEST(ReplyHead, PromisesRecordsOnlyInsideTheLengthWord) {
    using State = ReplyHead::State;
    // Records of 3 and 5 bytes: 24 bytes, the head the first 16.
    const Bytes whole = Reply(2, {3, 5}, 8);
    // held(n) is the first n bytes of the 24-byte reply.
    const auto held = [&](std::size_t n) { return Bytes(whole.begin(), whole.begin() + static_cast<long>(n)); };
    const std::vector<RecordSpan> spans = {{16, 3}, {19, 5}};
    // Unlike ReplyLengthDue, a head with no records is Unusable here, and a whole reply reads the
    // same as its head alone.
    const struct {
        const char* name;
        Bytes held;
        State state;
    } cases[] = {
        {"nothing", {}, State::Incomplete},
        {"inside the fixed head", held(7), State::Incomplete},
        {"inside the record table", held(15), State::Incomplete},
        {"the head and nothing more", held(16), State::Read},
        {"the whole reply", whole, State::Read},
        {"no records", Reply(0, {}, 10), State::Unusable},
        {"word under 13", Reply(1, {0}, 0, 12), State::Unusable},
        {"word past the limit", Reply(1, {5}, 5, 20000001), State::Unusable},
        {"too many records", Reply(12001, {}, 8, 100000), State::Unusable},
        {"table past the word", Reply(3, {1, 1, 1}, 0, 19), State::Unusable},
        {"negative record", Reply(2, {1, -4}, 0, 100), State::Unusable},
        {"record over 1100", Reply(1, {1101}, 0, 2000), State::Unusable},
        {"records past the word", Reply(2, {30, 30}, 0, 70), State::Unusable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReplyHead head = ReadReplyHead(c.held);
        EXPECT_EQ(head.state, c.state);
        // Only a Read head carries records; every other state leaves the list empty.
        if (c.state != State::Read) {
            EXPECT_TRUE(head.records.empty());
        }
    }
    // Sixteen bytes are enough, because the spans come from the head's lengths and not from record
    // bytes being present.
    const ReplyHead head = ReadReplyHead(held(16));
    ASSERT_EQ(head.records.size(), spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(head.records[i].offset, spans[i].offset);
        EXPECT_EQ(head.records[i].length, spans[i].length);
    }
}

}  // namespace
}  // namespace torvik::test
