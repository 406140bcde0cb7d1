// The release-key list's bytes: the worked example of docs/update-server.md,
// what a parser refuses, and when a listed key may be used.
#include <gtest/gtest.h>

#include <vector>

#include "wire/update/ReleaseKeyList.h"

namespace torvik::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One revoked key, the list's third version.
ReleaseKeyList Example() {
    // The point is 65 bytes: a 0x04 lead byte, then 32 bytes of 0x11 and 32 of 0x22. A lead of
    // 0x02 is refused below.
    ReleaseKeyList list;
    list.rootKeyId = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7};
    list.sequence = 3;
    ReleaseKey key;
    key.point[0] = 0x04;
    std::fill(key.point.begin() + 1, key.point.begin() + 33, 0x11);
    std::fill(key.point.begin() + 33, key.point.end(), 0x22);
    key.id = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38};
    // notAfter is written as a little-endian 64-bit word, the bytes 00 B9 55 69 0 0 0 0 in
    // ExampleBytes.
    key.notAfter = 1767225600;
    key.revoked = true;
    list.keys = {key};
    return list;
}

Bytes ExampleBytes() {
    // The 18-byte head holds the magic, format 1, the root key id, sequence 3 as a little-endian
    // 32-bit word at 13 to 16, and key count 1 at 17. The entry's point starts at 18.
    Bytes b{'T', 'V', 'K', 'L', 1, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 3, 0, 0, 0, 1, 0x04};
    b.insert(b.end(), 32, 0x11);
    b.insert(b.end(), 32, 0x22);
    // The key id is at 83 to 90, notAfter at 91 to 98, and the flags byte at 99, where 0x01 marks
    // the key revoked.
    const Bytes tail{0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x00, 0xB9, 0x55, 0x69, 0, 0, 0, 0, 0x01};
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// 64 bytes of 0x5A take the signature's place after the list.
Bytes Signed(Bytes bytes) {
    bytes.insert(bytes.end(), 64, 0x5A);
    return bytes;
}

TEST(ReleaseKeyList, WorkedExampleIsByteExactBothWays) {
    ASSERT_EQ(ExampleBytes().size(), 100u);
    EXPECT_EQ(EncodeReleaseKeyList(Example()), ExampleBytes());
    const Bytes signedBytes = Signed(ExampleBytes());
    const auto parsed = ParseSignedReleaseKeyList(signedBytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->list, Example());
    EXPECT_EQ(parsed->signedBytes.size(), 100u);
    // Find looks keys up by their own id, and the root key id is not one of them.
    EXPECT_NE(parsed->list.Find(Example().keys[0].id), nullptr);
    EXPECT_EQ(parsed->list.Find(Example().rootKeyId), nullptr);
}

TEST(ReleaseKeyList, RefusesEveryCutBadCountAndBadEntry) {
    const Bytes whole = Signed(ExampleBytes());
    // Every proper prefix of the signed list is refused.
    for (std::size_t size = 0; size < whole.size(); ++size)
        EXPECT_FALSE(ParseSignedReleaseKeyList(std::span(whole).first(size))) << size;

    const auto changed = [](std::size_t at, std::uint8_t value) {
        Bytes b = ExampleBytes();
        b[at] = value;
        return b;
    };
    // The encoder refuses a duplicate id, so the second key is encoded with its id's last byte
    // flipped. That byte is then flipped back in the encoded bytes, past the head, one whole
    // entry, 65 point bytes and 7 id bytes.
    ReleaseKeyList two = Example();
    two.keys.push_back(two.keys[0]);
    two.keys[1].id[7] ^= 1;
    Bytes twice = EncodeReleaseKeyList(two).value();
    twice[kKeyListHeadBytes + kKeyListEntryBytes + 65 + 7] ^= 1;  // the second key's id as the first's
    Bytes longer = ExampleBytes();
    longer.push_back(0);
    // The count is checked against its limits before the length: zero and kMaxReleaseKeys + 1 give
    // Count, while 2 with one entry present gives Length. Flags 0x03 sets a bit beside the revoked
    // bit.
    const struct {
        const char* name;
        Bytes bytes;
        KeyListError error;
    } cases[] = {
        {"not a key list", changed(1, 'X'), KeyListError::Magic},
        {"format 2", changed(4, 2), KeyListError::Format},
        {"no keys", changed(17, 0), KeyListError::Count},
        {"over the most keys", changed(17, kMaxReleaseKeys + 1), KeyListError::Count},
        {"two keys announced, one there", changed(17, 2), KeyListError::Length},
        {"a byte after the keys", longer, KeyListError::Length},
        {"compressed point", changed(18, 0x02), KeyListError::Point},
        {"unknown flag", changed(99, 0x03), KeyListError::Flags},
        {"one key id twice", twice, KeyListError::DuplicateKey},
    };
    for (const auto& c : cases) {
        KeyListError error = KeyListError::None;
        EXPECT_FALSE(ParseReleaseKeyList(c.bytes, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    KeyListError error = KeyListError::None;
    // A zero-filled buffer one byte over the signed limit gives Length rather than Magic, so the
    // size is refused before the content decides.
    EXPECT_FALSE(ParseSignedReleaseKeyList(Bytes(kMaxSignedKeyListBytes + 1), &error));
    EXPECT_EQ(error, KeyListError::Length);
}

TEST(ReleaseKeyList, EncoderRefusesEmptyFullAndDuplicateLists) {
    ReleaseKeyList empty = Example();
    empty.keys.clear();
    ReleaseKeyList duplicate = Example();
    duplicate.keys.push_back(duplicate.keys[0]);
    ReleaseKeyList full = Example();
    // This adds kMaxReleaseKeys keys whose ids differ in the last byte, one more than the limit.
    // Dropping one afterwards leaves exactly the limit, which encodes.
    for (std::size_t i = 1; i <= kMaxReleaseKeys; ++i) {
        full.keys.push_back(full.keys[0]);
        full.keys.back().id = {0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(i)};
    }
    for (const auto* list : {&empty, &duplicate, &full}) EXPECT_EQ(EncodeReleaseKeyList(*list), std::nullopt);
    full.keys.pop_back();
    EXPECT_TRUE(EncodeReleaseKeyList(full));
}

// notAfter is inclusive: a key is usable at that second and refused one second later. Revocation
// refuses it at any time.
TEST(ReleaseKeyList, KeyIsUsableUntilItsTimeUnlessRevoked) {
    ReleaseKey key = Example().keys[0];
    key.revoked = false;
    const auto end = static_cast<std::int64_t>(key.notAfter);
    EXPECT_TRUE(key.UsableAt(end - 1));
    EXPECT_TRUE(key.UsableAt(end));
    EXPECT_FALSE(key.UsableAt(end + 1));
    key.revoked = true;
    EXPECT_FALSE(key.UsableAt(end - 1));
}

}  // namespace
}  // namespace torvik::test
