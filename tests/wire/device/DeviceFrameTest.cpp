// Frame bytes on the device wire, as the link and the interface build and read them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "wire/device/DeviceFrame.h"
#include "wire/device/FrameSplitter.h"

namespace torvik::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct EncodeCase {
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> wire;
};

// Each wire frame is a two-byte little-endian total length N, equal to the payload size plus 5.
// Next comes a two-byte little-endian payload length, then the payload, then a check byte that is
// the XOR of every earlier byte. For example, 06 ^ 00 ^ 01 ^ 00 ^ F1 = F6.
TEST(EncodeFrame, WorkedExamples) {
    const std::vector<EncodeCase> cases = {
        {Bytes({0xF1}), Bytes({0x06, 0x00, 0x01, 0x00, 0xF1, 0xF6})},
        {Bytes({0xA1, 0x01}), Bytes({0x07, 0x00, 0x02, 0x00, 0xA1, 0x01, 0xA5})},
        {Bytes({0xA6}), Bytes({0x06, 0x00, 0x01, 0x00, 0xA6, 0xA1})},
        {Bytes({0xE1, 0x32}), Bytes({0x07, 0x00, 0x02, 0x00, 0xE1, 0x32, 0xD6})},
        {Bytes({0xDD}), Bytes({0x06, 0x00, 0x01, 0x00, 0xDD, 0xDA})},
        {{}, Bytes({0x05, 0x00, 0x00, 0x00, 0x05})},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeFrame(c.payload), c.wire);
}

TEST(EncodeFrame, LengthLimits) {
    const std::vector<std::uint8_t> largest(kMaxFramePayload, 0xAA);
    const auto frame = EncodeFrame(largest);
    // The largest payload fills the frame area exactly: 4995 payload bytes plus 5 bytes of framing
    // make 5000.
    ASSERT_EQ(frame.size(), kFrameArea);
    EXPECT_EQ(frame[0], 0x88);  // 5000 = 0x1388
    EXPECT_EQ(frame[1], 0x13);
    EXPECT_EQ(frame[2], 0x83);  // 4995 = 0x1383
    EXPECT_EQ(frame[3], 0x13);
    EXPECT_EQ(frame.back(), 0x88 ^ 0x13 ^ 0x83 ^ 0x13 ^ 0xAA);  // 4995 copies of AA xor to AA
    // One byte more than the maximum gives an empty vector rather than a frame.
    EXPECT_TRUE(EncodeFrame(std::vector<std::uint8_t>(kMaxFramePayload + 1)).empty());
}

TEST(FrameCollector, HoldsNoMoreThanItsAreaAndCountsTheRest) {
    CFrameCollector collector;
    std::vector<std::uint8_t> big(6000, 0x11);
    // Bytes 0x70 0x17 encode N = 0x1770 = 6000, which is 1000 bytes more than the frame area.
    big[0] = 0x70;  // N = 6000
    big[1] = 0x17;
    collector.Append(big);
    EXPECT_EQ(collector.Received(), 6000u);
    ASSERT_TRUE(collector.Complete());
    std::array<std::uint8_t, kFrameArea> out{};
    std::size_t count = 99;
    // The frame counts as complete but is too long to extract. The failure leaves `count`
    // untouched at 99.
    EXPECT_EQ(collector.Extract(out, count), DeviceBadReply);
    EXPECT_EQ(count, 99u);
}

TEST(FrameCollector, PayloadMustFitTheCallersArea) {
    CFrameCollector collector;
    collector.Append(Bytes({0x08, 0x00, 0x03, 0x00, 1, 2, 3, 0}));
    std::array<std::uint8_t, 2> small{};
    std::size_t count = 0;
    // A two-byte area is too small for the 3-byte payload. The failed call does not consume the
    // frame, since the same collector then extracts it into a 3-byte area.
    EXPECT_EQ(collector.Extract(small, count), DeviceBadReply);
    std::array<std::uint8_t, 3> fits{};
    EXPECT_EQ(collector.Extract(fits, count), DeviceOk);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(fits, (std::array<std::uint8_t, 3>{1, 2, 3}));
}

// What the interface reads from the host's byte stream, written in pieces.
TEST(FrameSplitter, SplitsControlFramesAndFramesWhateverThePieces) {
    struct Item {
        bool control;
        std::uint8_t code;
        Bytes payload;
        bool checkOk;
    };
    const struct {
        const char* name;
        std::vector<Bytes> pieces;
        std::vector<Item> items;
    } cases[] = {
        {"wake then control in one write",
         {{0x06, 0x00, 0x01, 0x00, 0xF1, 0xF6, 0x03, 0x00, 0x1A}},
         {{false, 0xF1, {0xF1}, true}, {true, 0x1A, {}, true}}},
        {"a frame byte by byte",
         {{0x07}, {0x00}, {0x02}, {0x00}, {0xA1}, {0x01}, {0xA5}},
         {{false, 0xA1, {0xA1, 0x01}, true}}},
        {"wrong check byte is read and flagged",
         {{0x06, 0x00, 0x01, 0x00, 0xA6, 0x00}},
         {{false, 0xA6, {0xA6}, false}}},
        {"empty payload", {{0x05, 0x00, 0x00, 0x00, 0x05}}, {{false, 0x00, {}, true}}},
        {"payload length not N - 5 is skipped",
         {{0x07, 0x00, 0x01, 0x00, 0xA1, 0x01, 0xA4, 0x06, 0x00, 0x01, 0x00, 0xDD, 0xDA}},
         {{false, 0xDD, {0xDD}, true}}},
        {"control frame waits for its code", {{0x03, 0x00}}, {}},
        {"a length that starts nothing drops what is held",
         {{0x04, 0x00, 0x03, 0x00, 0x1A}, {0x03, 0x00, 0x2B}},
         {{true, 0x2B, {}, true}}},
        {"a length beyond the frame area drops what is held", {{0x89, 0x13, 0x03, 0x00, 0x1A}}, {}},
    };
    for (const auto& c : cases) {
        CFrameSplitter splitter;
        std::vector<HostFrame> got;
        for (const Bytes& piece : c.pieces) {
            splitter.Append(piece);
            while (auto frame = splitter.Next()) got.push_back(std::move(*frame));
        }
        ASSERT_EQ(got.size(), c.items.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].control, c.items[i].control) << c.name << " item " << i;
            EXPECT_EQ(got[i].code, c.items[i].code) << c.name << " item " << i;
            EXPECT_EQ(got[i].payload, c.items[i].payload) << c.name << " item " << i;
            EXPECT_EQ(got[i].checkOk, c.items[i].checkOk) << c.name << " item " << i;
        }
    }
}

}  // namespace
}  // namespace torvik::test
