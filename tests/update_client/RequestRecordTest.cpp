/*
 * Tests HexText and the CServerRequest record. The first AddField after construction or
 * ResetRequest also appends the computer name and the program version as fields 1 and 2. A field
 * holds at most 100 bytes and the record at most 10 fields. SetField only replaces fields below
 * the count, and refused calls leave everything as it was. Concepts check at compile time that the
 * record's counters cannot be assigned from outside.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "config/Version.h"
#include "platform/ComputerName.h"
#include "update_client/HexText.h"
#include "update_client/ServerRequest.h"

namespace torvik::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FieldBytes(const CServerRequest& r, std::int32_t i) {
    // An index outside the fields gives an empty view, which the tests compare as an empty Bytes.
    const auto f = r.Field(i);
    return Bytes(f.begin(), f.end());
}

// The program version as UTF-16LE, spelled out here independently of the client.
Bytes VersionUtf16Le() {
    Bytes bytes;
    for (const char c : std::string_view(kToolVersion)) {
        // Each char becomes itself followed by a zero byte, which is UTF-16LE for ASCII text: "V1"
        // gives 'V', 0, '1', 0.
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0x00);
    }
    return bytes;
}
const Bytes kVersion = VersionUtf16Le();

Bytes ExpectedName() {
    Bytes name = ComputerNameUtf16Le();
    // Cut to 100 bytes, the field size limit tested below.
    if (name.size() > 100) name.resize(100);
    return name;
}

TEST(HexText, FormatsBytesWithSingleBlanks) {
    const struct {
        Bytes bytes;
        const char* text;
    } cases[] = {
        {{0x00, 0xFF, 0x1A}, "00 FF 1A"},
        {{}, ""},
        {{0x0B}, "0B"},
        {{0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70},
         "AB CD EF 01 23 45 67 89 00 10 20 30 40 50 60 70"},
    };
    for (const auto& c : cases) EXPECT_EQ(HexText(c.bytes), c.text);
    const std::uint8_t three[] = {1, 2, 3};
    // A count of zero or below gives an empty string, and a count of 2 formats only the first two
    // bytes.
    EXPECT_EQ(HexText(three, 0), "");
    EXPECT_EQ(HexText(three, -1), "");
    EXPECT_EQ(HexText(three, 2), "01 02");
}

TEST(RequestRecord, FirstAddFieldAddsNameAndVersion) {
    CServerRequest r;
    EXPECT_EQ(r.Port(), 5001);
    EXPECT_EQ(r.FieldCount(), 0);
    const std::uint8_t code[] = {0x0B, 0x01, 0x03};
    r.AddField(code, 3);
    // One call made three fields: the code, the name and the version.
    ASSERT_EQ(r.FieldCount(), 3);
    EXPECT_EQ(FieldBytes(r, 0), Bytes(code, code + 3));
    EXPECT_EQ(FieldBytes(r, 1), ExpectedName());
    EXPECT_EQ(FieldBytes(r, 2), kVersion);
    r.AddField("ch", 2);
    EXPECT_EQ(r.FieldCount(), 4);
    EXPECT_EQ(FieldBytes(r, 3), (Bytes{'c', 'h'}));

    // After a reset the next field counts as the first again.
    r.ResetRequest();
    EXPECT_EQ(r.FieldCount(), 0);
    EXPECT_TRUE(r.Field(0).empty());
    r.AddField("x", 1);
    // "x" plus the name and version added again.
    EXPECT_EQ(r.FieldCount(), 3);
    EXPECT_EQ(FieldBytes(r, 2), kVersion);
}

TEST(RequestRecord, RefusesCallsBeyondTheLimits) {
    CServerRequest r;
    const Bytes big(101, 0xEE);
    r.AddField(big.data(), 101);  // too long: nothing happens, not even the name
    EXPECT_EQ(r.FieldCount(), 0);
    r.AddField(big.data(), -1);
    EXPECT_EQ(r.FieldCount(), 0);
    r.AddField(nullptr, 5);
    EXPECT_EQ(r.FieldCount(), 0);

    // This makes fields 0 to 2; the loop then adds seven "a" fields to reach 10 and its last three
    // calls are refused.
    r.AddField(big.data(), 100);  // exactly the limit is fine
    for (int i = 0; i < 10; ++i) r.AddField("a", 1);
    EXPECT_EQ(r.FieldCount(), 10);
    EXPECT_EQ(FieldBytes(r, 0), Bytes(100, 0xEE));
    EXPECT_EQ(FieldBytes(r, 9), Bytes{'a'});

    const Bytes before = FieldBytes(r, 5);
    // Indices -1, 10 and 1000 lie outside the ten fields, and lengths 101 and -3 are refused;
    // field 5 must come through all five calls unchanged.
    for (std::int32_t index : {-1, 10, 1000}) r.SetField(index, "zz", 2);
    r.SetField(5, big.data(), 101);
    r.SetField(5, big.data(), -3);
    EXPECT_EQ(FieldBytes(r, 5), before);
    EXPECT_TRUE(r.Field(10).empty());
    EXPECT_TRUE(r.Field(-1).empty());

    // An eleventh field is refused like the rest.
    r.AddField("q", 1);
    EXPECT_EQ(r.FieldCount(), 10);
    EXPECT_TRUE(r.Field(10).empty());
    EXPECT_EQ(FieldBytes(r, 9), Bytes{'a'});
}

// The record's counters are its own: a caller reads them and cannot set them,
// so no caller can make the record reach outside its fields or replies.
template <class Record>
concept FieldCountWritable = requires(Record r) {
    // The concept holds only if the member can be assigned from outside; the static_assert
    // requires that none can.
    r.fieldCount = 50;
};
template <class Record>
concept ReplyCountWritable = requires(Record r) {
    r.replyCount = 1;
};
template <class Record>
concept PortWritable = requires(Record r) {
    r.port = 1;
};
static_assert(!FieldCountWritable<CServerRequest> && !ReplyCountWritable<CServerRequest> &&
              !PortWritable<CServerRequest>);

TEST(RequestRecord, SetFieldBelowCountChangesWhatIsSentAboveDoesNot) {
    CServerRequest r;
    r.AddField("\x0B\x01\x03", 3);
    r.AddField("ch", 2);
    const std::uint8_t offset[] = {0, 0, 0x10, 0};
    // Index 3 is below the count of 4, so the field is replaced; index 6 is not, so it stays empty
    // and the count stays 4.
    r.SetField(3, offset, 4);
    EXPECT_EQ(FieldBytes(r, 3), Bytes(offset, offset + 4));
    r.SetField(6, "ignored", 7);
    EXPECT_TRUE(r.Field(6).empty());
    EXPECT_EQ(r.FieldCount(), 4);
    // Clearing replies leaves the fields and their count alone.
    r.ClearReplies();
    EXPECT_EQ(r.FieldCount(), 4);
    EXPECT_EQ(r.ReplyCount(), 0);
    EXPECT_EQ(FieldBytes(r, 3), Bytes(offset, offset + 4));
}

}  // namespace
}  // namespace torvik::test
