// The signed manifest's bytes: its layout, what a parser refuses, and how
// kind 0x08 carries it in records.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "wire/update/FirmwareManifest.h"

namespace torvik::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every byte of the digest is set to one value, so each digest can be found in an encoded manifest
// by that value alone.
Digest Filled(std::uint8_t value) {
    Digest d;
    d.fill(value);
    return d;
}

// A part one of 1 MiB + 1 byte: two chunks.
FirmwareManifest TwoChunks() {
    // 1048577 is 0x00100001, which the encoder writes little-endian as 01 00 10 00. That one byte
    // over a mebibyte is what calls for a second chunk digest.
    FirmwareManifest m;
    m.keyId = {1, 2, 3, 4, 5, 6, 7, 8};
    m.version = {'V', '2', '.', '1', '0'};
    m.partOneSize = 1048577;
    m.partOneChunks = {Filled(0xC0), Filled(0xC1)};
    m.partTwo = Filled(0xD0);
    m.parameters = Filled(0xE0);
    return m;
}

// Each byte differs from its neighbours (0x80, 0x81, ...), so a signature read back shifted or
// reordered would not compare equal.
Signature SignatureBytes() {
    Signature s;
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(0x80 + i);
    return s;
}

// The head is 26 bytes. The magic is at 0 to 3, format 1 at 4, the key id at 5 to 12 and the
// version at 13 to 17. Part one's size is at 18 to 21 and the chunk count at 22 to 25, both
// little-endian 32-bit words. Four 32-byte digests follow, for 154 bytes in all.
TEST(FirmwareManifest, LaysOutEveryFieldAtItsPlace) {
    const Bytes bytes = EncodeManifest(TwoChunks());
    const Bytes head{'T',  'V',  'F',  'M', 1,   1,   2,   3,    4,    5,    6,
                     7,    8,    'V',  '2', '.', '1', '0', 0x01, 0x00, 0x10, 0x00,  // 1048577
                     0x02, 0x00, 0x00, 0x00};                                       // two chunks
    ASSERT_EQ(bytes.size(), head.size() + 4 * 32);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
    // The digests lie back to back from offset 26: part one's two chunks at 26 and 58, part two at
    // 90 and the parameters at 122.
    for (const auto& [at, value] : {std::pair{26, 0xC0}, {58, 0xC1}, {90, 0xD0}, {122, 0xE0}}) {
        EXPECT_TRUE(std::all_of(bytes.begin() + at, bytes.begin() + at + 32,
                                [expected = value](auto b) { return b == expected; }))
            << "digest at " << at;
    }
}

// A signed manifest is the manifest followed by a 64-byte signature. The parser hands back the
// manifest bytes it read as signedBytes, separately from the signature.
TEST(FirmwareManifest, SignedManifestReadsBackAsWritten) {
    const Bytes manifest = EncodeManifest(TwoChunks());
    const Bytes bytes = EncodeSignedManifest(manifest, SignatureBytes());
    ASSERT_EQ(bytes.size(), manifest.size() + 64);
    const auto parsed = ParseSignedManifest(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(EncodeManifest(parsed->manifest), manifest);
    EXPECT_TRUE(std::equal(parsed->signedBytes.begin(), parsed->signedBytes.end(), manifest.begin(), manifest.end()));
    EXPECT_EQ(parsed->signature, SignatureBytes());
}

// Each case starts from the signed two-chunk manifest and breaks one thing. The parser must report
// that particular error through its out parameter.
TEST(FirmwareManifest, RefusesAnythingButOneManifestAndItsSignature) {
    const Bytes good = EncodeSignedManifest(EncodeManifest(TwoChunks()), SignatureBytes());
    auto changed = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    // cut(25) stops one byte short of the 26-byte head, and cut(100) stops inside the 128 bytes of
    // digests that a count of two asks for.
    auto cut = [&](std::size_t size) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)); };
    Bytes longer = good;
    longer.push_back(0);
    struct Case {
        const char* name;
        Bytes bytes;
        ManifestError error;
    };
    // Setting byte 18 to 0 turns the size 0x00100001 into 0x00100000, exactly 1 MiB, which needs
    // one chunk, so the two announced are refused. Format 2 on format-1 bytes fails as Binding
    // because no binding follows the digests.
    const Case cases[] = {
        {"empty", {}, ManifestError::Length},
        {"head cut short", cut(25), ManifestError::Length},
        {"digests cut short", cut(100), ManifestError::Length},
        {"not a manifest", changed(0, 'X'), ManifestError::Magic},
        {"format 3", changed(4, 3), ManifestError::Format},
        {"format 2 without its binding", changed(4, 2), ManifestError::Binding},
        {"three chunks for 1 MiB + 1", changed(22, 3), ManifestError::ChunkCount},
        {"size of exactly 1 MiB with two chunks", changed(18, 0), ManifestError::ChunkCount},
        {"signature cut by one byte", cut(good.size() - 1), ManifestError::SignatureLength},
        {"no signature", cut(good.size() - 64), ManifestError::SignatureLength},
        {"a byte after the signature", longer, ManifestError::SignatureLength},
    };
    for (const Case& c : cases) {
        // The error is preset to None so that a parser leaving it unwritten shows as a mismatch.
        ManifestError error = ManifestError::None;
        EXPECT_FALSE(ParseSignedManifest(c.bytes, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// Format 2: format 1's fields, then the version's binding.
FirmwareManifest Bound() {
    // It keeps every TwoChunks field, so the format-2 bytes can be compared with the format-1
    // bytes past the format byte.
    FirmwareManifest m = TwoChunks();
    m.format = kManifestFormat2;
    m.binding = {"V2.10", ReleaseChannel::Release, 3, {"HW-A3"}};
    return m;
}

// The binding bytes are the name length 5 and the name, channel byte 0 for Release, and 3 as a
// little-endian 32-bit word. Then come a hardware count of 1, length 5 and "HW-A3". These 18 bytes
// are appended after format 1's 154.
TEST(FirmwareManifest, FormatTwoAppendsTheBindingAndSaysWhichFormatItRead) {
    const Bytes one = EncodeManifest(TwoChunks());
    const Bytes two = EncodeManifest(Bound());
    const Bytes binding{0x05, 'V',  '2',  '.',  '1', '0', 0x00, 0x03, 0x00,
                        0x00, 0x00, 0x01, 0x05, 'H', 'W', '-',  'A',  '3'};
    ASSERT_EQ(two.size(), one.size() + binding.size());
    EXPECT_EQ(two[4], 2);
    // Before the binding, only the format byte at offset 4 differs.
    EXPECT_TRUE(std::equal(one.begin() + 5, one.end(), two.begin() + 5));
    EXPECT_TRUE(std::equal(binding.begin(), binding.end(), two.end() - static_cast<std::ptrdiff_t>(binding.size())));

    const Bytes signedTwo = EncodeSignedManifest(two, SignatureBytes());
    const auto parsed = ParseSignedManifest(signedTwo);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->manifest.format, kManifestFormat2);
    EXPECT_EQ(parsed->manifest.binding, Bound().binding);
    EXPECT_EQ(parsed->signedBytes.size(), two.size());
    EXPECT_EQ(parsed->signature, SignatureBytes());
    // Parsing an unsigned manifest also reports which format it read.
    EXPECT_EQ(ParseManifest(one)->format, kManifestFormat);
}

TEST(FirmwareManifest, FormatTwoRefusesEveryCutAndABindingForAnotherName) {
    const Bytes good = EncodeSignedManifest(EncodeManifest(Bound()), SignatureBytes());
    // fixed is format 1's size, which is where the binding starts in the format-2 bytes.
    const std::size_t fixed = EncodeManifest(TwoChunks()).size();
    // Every proper prefix must be refused, whatever error it gives.
    for (std::size_t size = 0; size < good.size(); ++size)
        EXPECT_FALSE(ParseSignedManifest(std::span(good).first(size))) << size;
    // The binding ends the manifest: what follows must be exactly a signature.
    for (const std::size_t size : {good.size() - 1, good.size() - 64}) {
        ManifestError error = ManifestError::None;
        EXPECT_FALSE(ParseSignedManifest(std::span(good).first(size), &error)) << size;
        EXPECT_EQ(error, ManifestError::SignatureLength) << size;
    }
    Bytes longer = good;
    longer.push_back(0);
    ManifestError longerError = ManifestError::None;
    EXPECT_FALSE(ParseSignedManifest(longer, &longerError));
    EXPECT_EQ(longerError, ManifestError::SignatureLength);

    // A name that starts with the version field's five bytes passes, as longName shows at the end.
    // "V2.11" differs inside those five bytes and is refused as VersionName.
    FirmwareManifest otherName = Bound();
    otherName.binding.name = "V2.11";
    FirmwareManifest longName = Bound();
    longName.binding.name = "V2.10-2027-SECURITY-RELEASE";  // its first five bytes are the field
    Bytes noHardware = EncodeManifest(Bound());
    // fixed + 11 is the hardware-version count, and fixed + 6 below is the channel byte.
    noHardware[fixed + 11] = 0;
    Bytes channelTwo = EncodeManifest(Bound());
    channelTwo[fixed + 6] = 2;
    // In an unsigned manifest a trailing byte is a Binding error, while in the signed form above
    // the same byte was a SignatureLength error.
    Bytes extra = EncodeManifest(Bound());
    extra.push_back(0);
    const struct {
        const char* name;
        Bytes bytes;
        ManifestError error;
    } cases[] = {
        {"name other than the field", EncodeManifest(otherName), ManifestError::VersionName},
        {"no hardware versions", noHardware, ManifestError::Binding},
        {"channel 2", channelTwo, ManifestError::Binding},
        {"a byte after the binding", extra, ManifestError::Binding},
    };
    for (const auto& c : cases) {
        ManifestError error = ManifestError::None;
        EXPECT_FALSE(ParseManifest(c.bytes, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    const auto parsed = ParseManifest(EncodeManifest(longName));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->binding.name, longName.binding.name);
}

// The count is the size divided by 1 MiB, rounded up. The largest 32-bit size, 0xFFFFFFFF, rounds
// up to 4096 chunks, the figure this test expects kMaxManifestChunks to hold.
TEST(FirmwareManifest, ChunkCountFollowsTheSize) {
    for (const auto& [size, chunks] : {std::pair<std::uint32_t, std::uint32_t>{0, 0},
                                       {1, 1},
                                       {1048576, 1},
                                       {1048577, 2},
                                       {0xFFFFFFFF, kMaxManifestChunks}}) {
        EXPECT_EQ(PartOneChunkCount(size), chunks) << size;
    }
}

// 2100 bytes split into records of 1024 give 1024, 1024 and 52 bytes. Filling with i * 7 makes any
// shifted or dropped byte show when the records are joined.
TEST(FirmwareManifest, ReplyRecordsJoinToTheSignedManifest) {
    Bytes signedManifest(2100);
    for (std::size_t i = 0; i < signedManifest.size(); ++i) signedManifest[i] = static_cast<std::uint8_t>(i * 7);
    const auto records = ManifestReplyRecords(signedManifest);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].size(), 1024u);
    EXPECT_EQ(records[2].size(), 52u);
    EXPECT_EQ(JoinManifestReply(records), signedManifest);

    // More than a signed manifest can hold, or nothing at all: refused.
    const Bytes big(kMaxSignedManifestBytes + 1);
    // Neither record alone is over the limit, so the refusal shows that the limit applies to the
    // joined total.
    const std::span<const std::uint8_t> tooMuch[] = {std::span(big).first(1000), std::span(big).subspan(1000)};
    EXPECT_EQ(JoinManifestReply(tooMuch), std::nullopt);
    // A reply holding one empty record is refused rather than joined to nothing.
    const std::span<const std::uint8_t> empty[] = {std::span<const std::uint8_t>()};
    EXPECT_EQ(JoinManifestReply(empty), std::nullopt);
}

}  // namespace
}  // namespace torvik::test
