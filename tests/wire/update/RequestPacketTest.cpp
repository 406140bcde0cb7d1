// The request packet: built by the client, taken apart by a server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "wire/ByteOrder.h"
#include "wire/update/RequestPacket.h"

namespace torvik::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The tool version "1.1.6" as UTF-16LE.
const Bytes kVersion = {0x31, 0x00, 0x2E, 0x00, 0x31, 0x00, 0x2E, 0x00, 0x36, 0x00};

// The parts one after the other, laid out in place (GCC 12 at -O3 misreads a
// vector grown by insert).
Bytes Concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
    // The vector is sized first and then filled by copying, so it is never grown by insert.
    std::size_t total = 0;
    for (const auto part : parts) total += part.size();
    Bytes bytes(total);
    auto at = bytes.begin();
    for (const auto part : parts) at = std::copy(part.begin(), part.end(), at);
    return bytes;
}

// With no fields the packet is 29 bytes: length word 0x1D, resume offset 0 and field count 0, then
// the 16-byte key and a closing 0 byte.
TEST(RequestPacketLayout, EmptyRequestIs29Bytes) {
    RequestPacket p = BuildRequestPacket({});
    ASSERT_TRUE(p.Built());
    RequestKey key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i);
    // The key comes after the fields, and it is set once the packet is built.
    p.SetKey(key);
    const Bytes head = {0x1D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(p.bytes, Concat({head, key, Bytes{0}}));
}

// 29 + three length words (12) + 3 + 6 + 10 field bytes = 60 = 0x3C, and resume offset 1000 is E8
// 03. All field lengths come before any field bytes. name is "PC1" in UTF-16LE.
TEST(RequestPacketLayout, ThreeFieldsOfPC1Make60Bytes) {
    const Bytes code = {0x0B, 0x01, 0x03};
    const Bytes name = {0x50, 0x00, 0x43, 0x00, 0x31, 0x00};
    const PacketField fields[] = {{code.data(), 3}, {name.data(), 6}, {kVersion.data(), 10}};
    RequestPacket p = BuildRequestPacket(fields);
    ASSERT_TRUE(p.Built());
    RequestKey key;
    key.fill(0x5A);
    p.SetKey(key);
    p.SetResumeOffset(1000);
    const Bytes head = {0x3C, 0, 0, 0, 0xE8, 0x03, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 6, 0, 0, 0, 10, 0, 0, 0};
    EXPECT_EQ(p.bytes, Concat({head, code, name, kVersion, key, Bytes{0}}));
}

// The announced length adds both lengths, 3 and -2 (29 + 8 + 1). A negative field lays down no
// bytes, so the laid-down length is 29 + 8 + 3. The two disagree and the packet is not built.
TEST(RequestPacketLayout, NegativeLengthIsNotBuilt) {
    const Bytes code = {1, 2, 3};
    const PacketField fields[] = {{code.data(), 3}, {code.data(), -2}};
    RequestPacket p = BuildRequestPacket(fields);
    EXPECT_FALSE(p.Built());
    EXPECT_EQ(p.announcedLength, 29 + 8 + 1);
    EXPECT_EQ(p.laidDownLength, 29 + 8 + 3);
}

// Builds a packet from byte fields, with the key filled with 0x42 and the given resume offset.
Bytes Packet(const std::vector<Bytes>& fields, std::uint32_t resume = 0) {
    std::vector<PacketField> pf;
    for (const auto& f : fields) pf.push_back({f.data(), static_cast<std::int32_t>(f.size())});
    RequestPacket p = BuildRequestPacket(pf);
    RequestKey key;
    key.fill(0x42);
    p.SetKey(key);
    p.SetResumeOffset(resume);
    return p.bytes;
}

// Overwrites one little-endian 32-bit word at offset at, to break one header field.
Bytes With(Bytes b, std::size_t at, std::uint32_t v) {
    WriteLittleEndian32(b, at, v);
    return b;
}

// The fields include an empty one and one of 100 bytes; 101 bytes is refused below.
TEST(RequestParsing, ReadsWhatTheClientBuilds) {
    const std::vector<Bytes> fields = {{0x0B, 0x01, 0x02}, {'P', 0}, {}, Bytes(100, 7)};
    const auto parsed = ParseRequestPacket(Packet(fields, 1000));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->fields, fields);
    EXPECT_EQ(parsed->resumeOffset, 1000u);
    EXPECT_EQ(parsed->key[15], 0x42);
    EXPECT_TRUE(ParseRequestPacket(Packet({})));
}

// The words are at 0 for the length, 4 for the resume offset, 8 for the field count, and 12 and 16
// for the two field lengths. The length word must equal the packet's size exactly. The resume
// offset and lengths are read as signed. A second field of 20 bytes runs past the key. 28 bytes is
// one short of the 29-byte minimum.
TEST(RequestParsing, RefusesMalformedPackets) {
    const Bytes good = Packet({{1, 2, 3}, {4, 5}});  // 12 + 8 + 5 + 17 = 42 bytes
    const struct {
        const char* name;
        Bytes packet;
    } cases[] = {
        {"length word too big", With(good, 0, 43)},
        {"length word too small", With(good, 0, 41)},
        {"negative resume offset", With(good, 4, 0x80000000u)},
        {"too many fields", With(good, 8, 11)},
        {"fewer fields than bytes", With(good, 8, 1)},
        {"field length negative", With(good, 12, 0xFFFFFFFF)},
        {"field past the key", With(good, 16, 20)},
        {"last byte not 0",
         [&] {
             Bytes b = good;
             b.back() = 1;
             return b;
         }()},
        {"too short", Bytes(good.begin(), good.begin() + 28)},
        {"field of 101 bytes", Packet({Bytes(101, 1)})},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseRequestPacket(c.packet, &error)) << c.name;
        // Each refusal also gives a non-empty reason.
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

// Only the first four bytes are read. Words from 29 to 4096 are accepted, and 28, 4097, 0 and
// 0xFFFFFFFF are not. Fewer than four bytes gives nothing.
TEST(RequestParsing, AnnouncedLengthIsBoundedBeforeAnythingIsRead) {
    const struct {
        std::uint32_t word;
        bool accepted;
    } cases[] = {{28, false}, {29, true}, {4096, true}, {4097, false}, {0xFFFFFFFF, false}, {0, false}};
    for (const auto& c : cases) {
        const Bytes header = With(Bytes(4), 0, c.word);
        EXPECT_EQ(AnnouncedRequestLength(header).has_value(), c.accepted) << c.word;
    }
    EXPECT_FALSE(AnnouncedRequestLength(Bytes{29, 0, 0}));
    // A second argument of 100 refuses a word of 500 that the default bound would take, so a
    // caller can tighten the bound.
    EXPECT_EQ(AnnouncedRequestLength(With(Bytes(4), 0, 500), 100), std::nullopt);
}

}  // namespace
}  // namespace torvik::test
