// The tool's requests: fields laid down by the tool, read back by a server.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "wire/update/UpdateRequests.h"

namespace torvik::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps each field as its own bytes, in the order EncodeRequest gives them.
struct Collected final : CRequestFieldSink {
    std::vector<Bytes> fields;
    void AddField(std::span<const std::uint8_t> bytes) override { fields.emplace_back(bytes.begin(), bytes.end()); }
};

// A machine named "PC1", and the tool version "1.1.6", both UTF-16LE.
const Bytes kName = {0x50, 0x00, 0x43, 0x00, 0x31, 0x00};
const Bytes kVersionText = {0x31, 0x00, 0x2E, 0x00, 0x31, 0x00, 0x2E, 0x00, 0x36, 0x00};

// Always encodes with kName as the computer name.
std::vector<Bytes> Encoded(const UpdateRequest& request) {
    Collected sink;
    EncodeRequest(request, kName, sink);
    return sink.fields;
}

// The code and the kind's fields as sent: the computer name and the tool
// version after the code.
std::vector<Bytes> AsSent(std::vector<Bytes> fields) {
    // The wire order is: code, computer name, tool version, then "ch" and the kind's own fields.
    // "ch" is therefore field 3, the index the refusal text names.
    fields.insert(fields.begin() + 1, {kName, kVersionText});
    return fields;
}

// Serial 10 bytes, firmware 5, selected version 5 padded with zeros. The decoder refuses a serial
// of 9 or a version of 6.
UpdateIdentity Identity() {
    UpdateIdentity identity;
    identity.serial = {'9', '8', '7', '6', '5', '4', '3', '2', '1', '0'};
    identity.firmware = {'2', '.', '0', '1', 0};
    identity.selectedVersion = {'3', '.', '1', 0, 0};
    return identity;
}

const Bytes kCh = {0x63, 0x68};
const Bytes kSerial = {'9', '8', '7', '6', '5', '4', '3', '2', '1', '0'};
const Bytes kFirmware = {'2', '.', '0', '1', 0};
const Bytes kVersion = {'3', '.', '1', 0, 0};

// The code field is 0x0B 0x01 followed by the kind byte. The chunk offset 3145728 is 0x300000,
// sent little-endian as 00 00 30 00, with the length 5 as 05 00 00 00. The size request sends two
// zero words in those same places.
TEST(UpdateRequests, EachKindLaysDownItsFieldsAndReadsBackTheSame) {
    const struct {
        const char* name;
        UpdateRequest request;
        std::vector<Bytes> fields;
    } cases[] = {
        {"information", VersionInfoRequest{}, {{0x0B, 0x01, 0x04}, kCh}},
        {"list", VersionListRequest{false}, {{0x0B, 0x01, 0x05}, kCh}},
        {"internal-test list", VersionListRequest{true}, {{0x0B, 0x01, 0x06}, kCh}},
        {"part-one size",
         PartOneSizeRequest{Identity()},
         {{0x0B, 0x01, 0x03}, kCh, kSerial, kFirmware, kVersion, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"part-one chunk",
         PartOneChunkRequest{Identity(), 3145728, 5},
         {{0x0B, 0x01, 0x02}, kCh, kSerial, kFirmware, kVersion, {0x00, 0x00, 0x30, 0x00}, {5, 0, 0, 0}}},
        {"part two", PartTwoRequest{Identity()}, {{0x0B, 0x01, 0x07}, kCh, kSerial, kFirmware, kVersion}},
        {"manifest", ManifestRequest{Identity()}, {{0x0B, 0x01, 0x08}, kCh, kSerial, kFirmware, kVersion}},
        {"catalogue snapshot", CatalogueSnapshotRequest{}, {{0x0B, 0x01, 0x09}, kCh}},
        {"release-key list", ReleaseKeyListRequest{}, {{0x0B, 0x01, 0x0A}, kCh}},
    };
    for (const auto& c : cases) {
        const std::vector<Bytes> fields = Encoded(c.request);
        EXPECT_EQ(fields, AsSent(c.fields)) << c.name;
        // The kind is the third byte of the code field.
        EXPECT_EQ(RequestKindOf(c.request), c.fields[0][2]) << c.name;

        const DecodedRequest decoded = DecodeRequest(fields);
        ASSERT_TRUE(decoded.request) << c.name << ": " << decoded.refusal;
        // Decoding the encoded fields yields a request equal to the one sent.
        EXPECT_TRUE(*decoded.request == c.request) << c.name;
        EXPECT_EQ(decoded.kind, c.fields[0][2]) << c.name;
    }
}

TEST(UpdateRequests, SenderFieldsFollowTheCode) {
    // 128 bytes of name go out cut to 100, and an empty name goes out as an empty field. Either
    // way the part-two request keeps its 7 fields: code, name, version, ch, serial, firmware and
    // version.
    const Bytes longName(128, 0x41);  // 64 characters, as Linux allows
    const struct {
        const char* name;
        Bytes computerName;
        Bytes sent;
    } cases[] = {
        {"short name", kName, kName},
        {"unreadable name", {}, {}},
        {"name longer than a field", longName, Bytes(100, 0x41)},
    };
    for (const auto& c : cases) {
        Collected sink;
        EncodeRequest(PartTwoRequest{Identity()}, c.computerName, sink);
        ASSERT_EQ(sink.fields.size(), 7u) << c.name;
        EXPECT_EQ(sink.fields[1], c.sent) << c.name;
        EXPECT_EQ(sink.fields[2], kVersionText) << c.name;
    }
}

// The refusal text names the field count, the bad field or the wrong size. When the code field
// itself is bad, no kind is reported. Otherwise the third byte is reported even when the rest is
// refused, as with 8 fields for a chunk or 9 for part two.
TEST(UpdateRequests, ServerRefusesWhatTheToolNeverSends) {
    const auto chunk = Encoded(PartOneChunkRequest{Identity(), 0, 1024});
    const auto with = [](std::vector<Bytes> fields, std::size_t index, Bytes field) {
        fields[index] = std::move(field);
        return fields;
    };
    const auto without = [](std::vector<Bytes> fields) {
        fields.pop_back();
        return fields;
    };
    const struct {
        const char* name;
        std::vector<Bytes> fields;
        std::string refusal;
        std::optional<std::uint8_t> kind;
    } cases[] = {
        {"only code, name, version", {chunk[0], chunk[1], chunk[2]}, "3 fields", std::nullopt},
        {"code of two bytes", with(chunk, 0, {0x0B, 0x01}), "bad request code", std::nullopt},
        {"foreign prefix", with(chunk, 0, {0x0B, 0x02, 0x02}), "bad request code", std::nullopt},
        {"no channel", with(chunk, 3, {0x63, 0x69}), "field 3 is not \"ch\"", std::nullopt},
        {"unknown kind", with(chunk, 0, {0x0B, 0x01, 0x0B}), "unknown kind", 0x0B},
        {"chunk without its length", without(chunk), "8 fields", 0x02},
        {"serial of nine bytes", with(chunk, 4, Bytes(9, '1')), "identity fields of the wrong size", 0x02},
        {"version of six bytes", with(chunk, 6, Bytes(6, '1')), "identity fields of the wrong size", 0x02},
        {"offset of three bytes", with(chunk, 7, {0, 0, 0}), "chunk fields of the wrong size", 0x02},
        {"part two with a chunk", with(chunk, 0, {0x0B, 0x01, 0x07}), "9 fields", 0x07},
    };
    for (const auto& c : cases) {
        const DecodedRequest decoded = DecodeRequest(c.fields);
        EXPECT_FALSE(decoded.request) << c.name;
        EXPECT_EQ(decoded.refusal, c.refusal) << c.name;
        EXPECT_EQ(decoded.kind, c.kind) << c.name;
    }
}

}  // namespace
}  // namespace torvik::test
