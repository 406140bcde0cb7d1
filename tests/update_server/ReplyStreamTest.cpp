// A reply streamed piece by piece from a plan is the reply laid out whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ServedRepository.h"
#include "ToolPackets.h"
#include "tests/support/TraceCapture.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/ReplyBuilder.h"
#include "update_server/ReplyPlan.h"
#include "update_server/SampleRepository.h"
#include "wire/ByteOrder.h"
#include "wire/update/ReplyMask.h"
#include "wire/update/RequestPacket.h"

namespace torvik::test {
namespace {

// Checks that CReplyCursor, starting from any offset and read in pieces of any size, gives exactly
// the bytes that EncodeReply lays out from the same plan, both plain and masked; that Skip
// advances without changing what later reads return; and that MaskReply started at an offset
// matches the same slice of the whole reply masked at once. The fixture builds and loads the
// sample repository for each test. Plan turns a tool packet of a given kind, with extra fields,
// into a planned answer against it, and the cases cover each kind of reply.
class ReplyStream : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateSampleRepository(dir_.path()));
        repo_ = test::LoadedRepository(dir_.path());
        ASSERT_TRUE(repo_);
    }

    PlannedAnswer Plan(std::uint8_t kind, std::vector<Bytes> more = {}) {
        return PlanAnswer(*repo_, *ParseRequestPacket(test::ToolPacket(kind, more)));
    }

    test::CTempDir dir_;
    std::shared_ptr<const FirmwareRepository> repo_;
};

constexpr std::array<std::uint8_t, kRequestKeyBytes> kKey = {0x91, 0x22, 0x03, 0xF4, 0x55, 0x66, 0x17, 0x88,
                                                             0x09, 0xAA, 0x3B, 0xCC, 0x4D, 0xEE, 0x5F, 0x70};

// Four little-endian bytes as one request field; 1 becomes 01 00 00 00.
Bytes Le32(std::uint32_t v) {
    const auto b = LittleEndian32(v);
    return Bytes(b.begin(), b.end());
}

TEST_F(ReplyStream, EveryOffsetAndPieceSizeGivesTheWholeReplyLaidOut) {
    const std::string v = repo_->firmware.back().name;
    auto chunk = test::IdentityFields(v);
    chunk.push_back(Le32(1048576 + 3));
    // 10000 bytes is nine records of 1024 and one of 784.
    chunk.push_back(Le32(10000));  // records of 1024 bytes and a shorter last one
    auto size = test::IdentityFields(v);
    size.push_back(Le32(0));
    size.push_back(Le32(0));
    const struct {
        const char* name;
        PlannedAnswer answer;
    } cases[] = {
        {"part one chunk", Plan(0x02, chunk)},
        {"part one size", Plan(0x03, size)},
        {"information", Plan(0x04)},
        {"version list", Plan(0x05)},
        {"internal version list", Plan(0x06)},
        {"part two", Plan(0x07, test::IdentityFields(v))},
        {"part two, empty record 0", Plan(0x07, test::IdentityFields(repo_->firmware.front().name))},
        {"refusal", Plan(0x09)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes whole = EncodeReply(c.answer.plan.Records());
        ASSERT_EQ(whole.size(), c.answer.plan.ReplyBytes());
        // Where the record table ends by this layout, for example 20 for three records; the
        // offsets cluster around it and around the reply's start and end to cross each boundary.
        const std::size_t tableEnd = 8 + 4 * c.answer.plan.RecordCount();
        const std::size_t n = whole.size();
        const std::size_t offsets[] = {
            0,     1, 3,    4, 7, 8, 9, 11, tableEnd / 2 + 1, tableEnd - 1, tableEnd, tableEnd + 1, (tableEnd + n) / 2,
            n - 1, n, n + 5};
        for (const std::size_t offset : offsets) {
            for (const std::size_t piece : {1u, 7u, 1024u, 65536u}) {
                // Byte-by-byte reads are skipped only for replies over 20000 bytes.
                if (piece == 1 && n > 20000) continue;  // byte by byte only where it is quick
                // Plain, and masked as a server answering resume `offset`
                // sends it: the key from phase 0 at the offset.
                CReplyCursor cursor(c.answer.plan, offset), maskedCursor(c.answer.plan, offset);
                Bytes streamed, maskedStream;
                Bytes buffer(piece);
                while (!cursor.AtEnd()) {
                    const std::size_t got = cursor.Read(buffer);
                    ASSERT_GT(got, 0u);
                    streamed.insert(streamed.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
                    // The third argument counts masked bytes already sent, so the key starts at
                    // phase 0 at the resume offset, as MaskReply applies it to expected from its
                    // first byte.
                    const std::size_t gotMasked = maskedCursor.ReadMasked(buffer, kKey, maskedStream.size());
                    ASSERT_EQ(gotMasked, got);
                    maskedStream.insert(maskedStream.end(), buffer.begin(),
                                        buffer.begin() + static_cast<std::ptrdiff_t>(got));
                }
                // Offsets past the end are clamped to n, so the expected bytes are empty.
                const std::size_t from = std::min(offset, n);
                const Bytes expected(whole.begin() + static_cast<std::ptrdiff_t>(from), whole.end());
                ASSERT_EQ(streamed, expected) << "offset " << offset << ", pieces of " << piece;
                Bytes expectedMasked = expected;
                MaskReply(expectedMasked, kKey);
                ASSERT_EQ(maskedStream, expectedMasked) << "masked, offset " << offset << ", pieces of " << piece;
            }
        }
    }
}

TEST_F(ReplyStream, SkippingIsReadingWithoutCopying) {
    const PlannedAnswer answer = Plan(0x07, test::IdentityFields(repo_->firmware.back().name));
    const Bytes whole = EncodeReply(answer.plan.Records());
    CReplyCursor cursor(answer.plan, 0);
    Bytes streamed;
    Bytes buffer(3000);
    std::size_t step = 1;
    while (!cursor.AtEnd()) {
        // Alternate reads and skips of growing sizes; keep what was read.
        const std::size_t at = cursor.Offset();
        // Reads at most the buffer's 3000 bytes, and each read is checked against the whole reply
        // at the offset where it began.
        const std::size_t got = cursor.Read(std::span(buffer).first(std::min(step, buffer.size())));
        ASSERT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got)),
                  Bytes(whole.begin() + static_cast<std::ptrdiff_t>(at),
                        whole.begin() + static_cast<std::ptrdiff_t>(at + got)));
        cursor.Skip(step * 7);
        // Steps run 1, 4, 13, 40, 121, 364, 1093, then 3280 % 2999 + 1 = 282, so reads and skips
        // of varied sizes cross every kind of boundary.
        step = step * 3 % 2999 + 1;
    }
    // The last skip may reach past the end, yet the cursor must stop exactly at the reply's size.
    EXPECT_EQ(cursor.Offset(), whole.size());
}

TEST(ReplyMask, MaskingAtAnOffsetContinuesTheKeyWhereItStands) {
    std::array<std::uint8_t, kRequestKeyBytes> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x31 * i + 7);
    Bytes whole(1000);
    for (std::size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<std::uint8_t>(i * 13);
    Bytes masked = whole;
    MaskReply(masked, key);
    // Starts at 15, 16 and 17 sit around one key length, so slices begin at different points of
    // the key.
    for (const std::size_t from : {0u, 1u, 15u, 16u, 17u, 500u, 999u}) {
        for (const std::size_t length : {0u, 1u, 16u, 33u, 200u}) {
            // Skips the slices that would run past the 1000 bytes.
            if (from + length > whole.size()) continue;
            Bytes slice(whole.begin() + static_cast<std::ptrdiff_t>(from),
                        whole.begin() + static_cast<std::ptrdiff_t>(from + length));
            MaskReply(slice, key, from);
            EXPECT_EQ(slice, Bytes(masked.begin() + static_cast<std::ptrdiff_t>(from),
                                   masked.begin() + static_cast<std::ptrdiff_t>(from + length)))
                << from << "+" << length;
        }
    }
}

}  // namespace
}  // namespace torvik::test
