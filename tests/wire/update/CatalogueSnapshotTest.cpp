// The catalogue snapshot's bytes: the worked example of docs/update-server.md,
// and what a parser refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "wire/update/CatalogueSnapshot.h"

namespace torvik::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// V2 public, V3 internal only (2026-01-01T00:00:00Z).
CatalogueSnapshot Example() {
    // The same snapshot is built by ExampleBytes byte for byte. Entry numbers 1 and 2 are what
    // follow each channel byte there.
    CatalogueSnapshot s;
    s.keyId = {1, 2, 3, 4, 5, 6, 7, 8};
    s.notAfter = 1767225600;
    s.releaseNotes.fill(0xAA);
    s.versions = {"V2"};
    s.internalVersions = {"V3", "V2"};
    s.entries = {{"V2", ReleaseChannel::Release, 1, {"HW-A3"}},
                 {"V3", ReleaseChannel::Internal, 2, {"HW-A3", "HW1.0"}}};
    return s;
}

Bytes ExampleBytes() {
    // The bytes are laid out as follows: 4 magic bytes, a format byte at 4, the 8-byte key id at
    // 5..12, and notAfter as 8 little-endian bytes at 13..20 (0x6955B900 = 1767225600). Then come
    // 32 bytes of release notes at 21..52, and the lists from offset 53.
    Bytes b{'T', 'V', 'C', 'S', 1, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 0xB9, 0x55, 0x69, 0, 0, 0, 0};
    b.insert(b.end(), 32, 0xAA);
    // Counts are two bytes little-endian and names carry a one-byte length. Each entry holds its
    // name, a channel byte (0 release, 1 internal), a four-byte little-endian number, and a
    // one-byte count of hardware names. The offsets used by the tests below follow from this: the
    // public count sits at 53, the entry count at 66, V2's channel at 71, and V3's channel at 86.
    const Bytes lists{0x01, 0x00, 0x02, 'V',  '2',                     // public: V2
                      0x02, 0x00, 0x02, 'V',  '3',  0x02, 'V',  '2',   // internal: V3, V2
                      0x02, 0x00,                                      // two entries
                      0x02, 'V',  '2',  0x00, 0x01, 0x00, 0x00, 0x00,  // V2 release, 1
                      0x01, 0x05, 'H',  'W',  '-',  'A',  '3',         //   HW-A3
                      0x02, 'V',  '3',  0x01, 0x02, 0x00, 0x00, 0x00,  // V3 internal, 2
                      0x02, 0x05, 'H',  'W',  '-',  'A',  '3',  0x05, 'H', 'W', '1', '.', '0'};
    b.insert(b.end(), lists.begin(), lists.end());
    return b;
}

Bytes Signed(Bytes bytes) {
    // The 64 signature bytes run from 0x80 to 0xBF. The parser only separates them from the body,
    // and nothing here verifies them.
    for (std::uint8_t i = 0; i < 64; ++i) bytes.push_back(static_cast<std::uint8_t>(0x80 + i));
    return bytes;
}

TEST(CatalogueSnapshot, WorkedExampleIsByteExactBothWays) {
    EXPECT_EQ(EncodeCatalogueSnapshot(Example()), ExampleBytes());
    const Bytes signedBytes = Signed(ExampleBytes());
    const auto parsed = ParseSignedCatalogueSnapshot(signedBytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->snapshot, Example());
    // signedBytes covers the 103-byte body only, without the 64-byte signature.
    EXPECT_EQ(parsed->signedBytes.size(), ExampleBytes().size());
    EXPECT_EQ(parsed->signature[0], 0x80);
    EXPECT_EQ(parsed->signature[63], 0x80 + 63);
    ASSERT_NE(parsed->snapshot.Find("V3"), nullptr);
    EXPECT_TRUE(parsed->snapshot.Find("V3")->Fits("HW1.0"));
    EXPECT_FALSE(parsed->snapshot.Find("V2")->Fits("HW1.0"));
    // Names match exactly, so a trailing space finds nothing.
    EXPECT_EQ(parsed->snapshot.Find("V3 "), nullptr);
}

TEST(CatalogueSnapshot, EveryCutAndEveryExtraByteIsRefused) {
    const Bytes whole = Signed(ExampleBytes());
    // Every prefix is refused, from the empty one up to one byte short of the whole 167.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        EXPECT_FALSE(ParseSignedCatalogueSnapshot(std::span(whole).first(size))) << size;
    }
    Bytes longer = whole;
    // The zero goes in between the 103-byte body and the signature, so the signature is still the
    // last 64 bytes and only the body's length is wrong.
    longer.insert(longer.begin() + static_cast<std::ptrdiff_t>(ExampleBytes().size()), 0);
    CatalogueError error = CatalogueError::None;
    EXPECT_FALSE(ParseSignedCatalogueSnapshot(longer, &error));
    EXPECT_EQ(error, CatalogueError::Length);
}

TEST(CatalogueSnapshot, RefusesBadFieldsAndListsThatDisagreeWithTheEntries) {
    const auto changed = [](std::size_t at, std::uint8_t value) {
        Bytes b = ExampleBytes();
        b[at] = value;
        return b;
    };
    const struct {
        const char* name;
        Bytes bytes;
        CatalogueError error;
    } cases[] = {
        {"not a snapshot", changed(0, 'X'), CatalogueError::Magic},
        {"format 2", changed(4, 2), CatalogueError::Format},
        {"public count past the end", changed(53, 0xFF), CatalogueError::Name},
        {"empty public name", changed(55, 0), CatalogueError::Name},
        {"entry count past the end", changed(66, 9), CatalogueError::Entry},
        {"channel 2", changed(71, 2), CatalogueError::Entry},
        {"no hardware versions", changed(76, 0), CatalogueError::Entry},
        {"V2 an internal version though public", changed(71, 1), CatalogueError::Entries},
        {"V3 a release though internal only", changed(86, 0), CatalogueError::Entries},
        {"an entry for V4, listed nowhere", changed(85, '4'), CatalogueError::Entries},
        {"V2 twice in the internal list", changed(62, '2'), CatalogueError::Entries},
    };
    for (const auto& c : cases) {
        CatalogueError error = CatalogueError::None;
        EXPECT_FALSE(ParseCatalogueSnapshot(c.bytes, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    Bytes twice = ExampleBytes();
    // This overwrites V3's last hardware name, "HW1.0", with "HW-A3", so V3 lists HW-A3 twice.
    std::copy_n("HW-A3", 5, twice.end() - 5);
    EXPECT_FALSE(ParseCatalogueSnapshot(twice)) << "HW-A3 twice for V3";
}

TEST(CatalogueSnapshot, EncoderRefusesWhatTheParserWould) {
    const auto with = [](auto change) {
        CatalogueSnapshot s = Example();
        change(s);
        return s;
    };
    // Each of these changes breaks one rule that the parser also enforces: no entry for V3; V2
    // internal though public; V3 with no hardware; a 256-character name, which a one-byte length
    // cannot hold; and V3 twice in the internal list.
    const CatalogueSnapshot cases[] = {
        with([](CatalogueSnapshot& s) { s.entries.pop_back(); }),
        with([](CatalogueSnapshot& s) { s.entries[0].channel = ReleaseChannel::Internal; }),
        with([](CatalogueSnapshot& s) { s.entries[1].hardwareVersions.clear(); }),
        with([](CatalogueSnapshot& s) { s.versions[0] = std::string(256, 'V'); }),
        with([](CatalogueSnapshot& s) { s.internalVersions.push_back("V3"); }),
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeCatalogueSnapshot(c), std::nullopt);
}

TEST(CatalogueSnapshot, DaysLeftRoundDownOnBothSidesOfTheEnd) {
    constexpr std::int64_t kDay = 86400;
    const std::int64_t end = 1767225600;
    // The result rounds toward minus infinity. One second before the end gives 0, one second after
    // gives -1, exactly one day after gives -1, and one second beyond that gives -2.
    for (const auto& [now, days] : {std::pair<std::int64_t, std::int64_t>{end - 90 * kDay, 90},
                                    {end - 14 * kDay - 1, 14},
                                    {end - 1, 0},
                                    {end, 0},
                                    {end + 1, -1},
                                    {end + kDay, -1},
                                    {end + kDay + 1, -2}}) {
        EXPECT_EQ(DaysLeft(static_cast<std::uint64_t>(end), now), days) << now - end;
    }
    // An end as large as UINT64_MAX still yields a positive count rather than wrapping to a
    // negative one.
    EXPECT_GT(DaysLeft(UINT64_MAX, end), 0);
}

}  // namespace
}  // namespace torvik::test
