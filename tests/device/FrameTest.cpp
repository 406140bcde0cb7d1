// Frame bytes, and the receive path through the link on the simulated line.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <numeric>

#include "tests/device/LinkFixture.h"
#include "wire/ByteOrder.h"
#include "wire/device/DeviceFrame.h"

namespace torvik::test {
namespace {

// Replies put on the line in timed pieces, the link receiving one frame.
struct ReceiveCase {
    const char* name;
    std::vector<std::vector<std::uint8_t>> pieces;
    std::uint32_t gapMs;  // between pieces
    // The payload is compared only when the result is DeviceOk. On any other result, area and
    // count must keep their marker values.
    DeviceStatus result;
    std::vector<std::uint8_t> payload;  // when result is 0
    std::uint32_t elapsedMs;            // virtual time the receive took
};

class ReceiveFrameTest : public LinkFixture, public ::testing::WithParamInterface<ReceiveCase> {};

// Each piece is queued gapMs after the one before, the first at once. Area and count start as
// markers, so a failed receive can be seen to leave both alone.
TEST_P(ReceiveFrameTest, CollectsOneFrame) {
    const ReceiveCase& c = GetParam();
    OpenFresh();
    std::uint32_t delay = 0;
    for (const auto& piece : c.pieces) {
        device.InjectReceived(piece, delay);
        delay += c.gapMs;
    }
    std::vector<std::uint8_t> area(kFrameArea, 0xEE);
    std::size_t count = 12345;
    const std::uint32_t start = Now();
    EXPECT_EQ(link.ReceiveFrame(area, count), c.result);
    // The elapsed virtual time shows how long the link waited. In the split case it is 10 ms, the
    // arrival of the second piece.
    EXPECT_EQ(Now() - start, c.elapsedMs);
    if (c.result == DeviceOk) {
        ASSERT_EQ(count, c.payload.size());
        EXPECT_TRUE(std::equal(c.payload.begin(), c.payload.end(), area.begin()));
    } else {
        EXPECT_EQ(count, 12345u);
        EXPECT_EQ(area[0], 0xEE);
    }
}

// Builds a frame of total bytes: the little-endian total length, then a payload length of total
// minus 5 (four length bytes and one last byte), then counting bytes. For 5000 this gives a
// 4995-byte payload.
std::vector<std::uint8_t> LongFrame(std::size_t total) {
    std::vector<std::uint8_t> frame(total);
    std::iota(frame.begin(), frame.end(), std::uint8_t{0});
    const auto length = LittleEndian16(static_cast<std::uint32_t>(total));
    const auto payloadLength = LittleEndian16(static_cast<std::uint32_t>(total - 5));
    std::copy(length.begin(), length.end(), frame.begin());
    std::copy(payloadLength.begin(), payloadLength.end(), frame.begin() + 2);
    return frame;
}

std::vector<std::uint8_t> Payload(const std::vector<std::uint8_t>& frame) {
    // The payload lies between the four length bytes and the frame's last byte.
    return {frame.begin() + 4, frame.end() - 1};
}

// 5000 bytes fill the receive area exactly: the ReadAvailable test reads 7000 queued bytes as
// kFrameArea, then 2000. 6000 bytes do not fit.
const std::vector<std::uint8_t> kFullFrame = LongFrame(5000);
const std::vector<std::uint8_t> kOverlongFrame = LongFrame(6000);

// The split case states a length of 7 and a payload length of 2, so the payload is {0xA6, 0}, and
// the last byte, 0x99, is accepted unchecked. A payload that cannot fit (5 bytes in a 9-byte frame
// with room for 4) is refused at once. A length of zero, extra bytes behind a frame, or a stray
// byte ahead of it never complete and run to the 60500 ms limit. A three-byte frame gives a
// payload of 0x1A zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReceiveFrameTest,
    ::testing::Values(
        ReceiveCase{"SplitThreeAndFourWrongCheckAccepted", {Bytes({7, 0, 2}), Bytes({0, 0xA6, 0, 0x99})}, 10,
                    DeviceOk, Bytes({0xA6, 0x00}), 10},
        ReceiveCase{"PayloadLongerThanFrameAllows", {Bytes({9, 0, 5, 0, 1, 2, 3, 4, 5})}, 0, DeviceBadReply, {}, 0},
        ReceiveCase{"ZeroLengthNeverCompletes", {Bytes({0, 0, 1, 0, 0xAA})}, 0, DeviceTimeout, {}, 60500},
        ReceiveCase{"ControlEchoGivesZeroPayload", {Bytes({3, 0, 0x1A})}, 0, DeviceOk,
                    std::vector<std::uint8_t>(0x1A, 0), 0},
        ReceiveCase{"TwoByteFrameIsEmpty", {Bytes({2, 0})}, 0, DeviceOk, {}, 0},
        ReceiveCase{"BackToBackNeverCompletes",
                    {Bytes({6, 0, 1, 0, 0xA6, 0xA1, 6, 0, 1, 0, 0xA6, 0xA1})}, 0, DeviceTimeout, {}, 60500},
        ReceiveCase{"StrayByteBeforeNeverCompletes", {Bytes({0x55, 6, 0, 1, 0, 0xA6, 0xA1})}, 0, DeviceTimeout,
                    {}, 60500},
        ReceiveCase{"ShortFrameLengthReachingPastArea", {Bytes({4, 0, 0xFF, 0xFF})}, 0, DeviceBadReply, {}, 0},
        ReceiveCase{"ShortFrameLengthInsideArea", {Bytes({4, 0, 3, 0})}, 0, DeviceOk, Bytes({0, 0, 0}), 0},
        ReceiveCase{"FullSizeFrame", {kFullFrame}, 0, DeviceOk, Payload(kFullFrame), 0},
        ReceiveCase{"FrameLargerThanAreaRejected", {kOverlongFrame}, 0, DeviceBadReply, {}, 0},
        // More than the area queued at once is read in area-sized pieces, so
        // the first frame completes and the rest waits in the driver.
        ReceiveCase{"MoreThanTheAreaQueuedAtOnce",
                    {[] {
                        // Puts 1000 bytes behind the full frame in one piece, 6000 in all; only
                        // the first 5000 are read, which completes the frame.
                        auto bytes = kFullFrame;
                        bytes.insert(bytes.end(), 1000, 0x42);
                        return bytes;
                    }()},
                    0, DeviceOk, Payload(kFullFrame), 0},
        ReceiveCase{"OneByteEveryFiftySecondsKeepsItAlive",
                    {Bytes({6}), Bytes({0}), Bytes({1}), Bytes({0}), Bytes({0xA6}), Bytes({0xA1})}, 50000,
                    DeviceOk, Bytes({0xA6}), 250000},
        ReceiveCase{"SilenceAfterPartOfAFrame", {Bytes({6, 0, 1})}, 0, DeviceTimeout, {}, 60500},
        ReceiveCase{"NothingAtAll", {}, 0, DeviceTimeout, {}, 60500}),
    [](const auto& p) { return std::string(p.param.name); });

// Covers the link's lower calls (SendFrame and ReadAvailable) and how receiving behaves over a
// driver whose reads fail.
class FrameLinkTest : public LinkFixture {};

TEST_F(FrameLinkTest, SendFrameWritesOneWholeFrame) {
    OpenFresh();
    link.SendFrame(Bytes({0xE1, 0x32}));
    // {0xE1, 0x32} goes out as total length 7, payload length 2, the payload and one last byte.
    EXPECT_EQ(device.WrittenBytes(), Bytes({0x07, 0x00, 0x02, 0x00, 0xE1, 0x32, 0xD6}));
    link.SendFrame(std::vector<std::uint8_t>(kMaxFramePayload + 1, 1));
    // The oversized payload adds nothing to the 7 bytes already written.
    EXPECT_EQ(device.WrittenBytes().size(), 7u) << "an oversized payload must not go out";
}

TEST_F(FrameLinkTest, ReadAvailableTakesNoMoreThanTheAreaAndLeavesTheRestQueued) {
    OpenFresh();
    std::vector<std::uint8_t> burst(7000);
    std::iota(burst.begin(), burst.end(), std::uint8_t{0});
    device.InjectReceived(burst);
    std::vector<std::uint8_t> area(kFrameArea);
    std::size_t count = 0;
    ASSERT_EQ(link.ReadAvailable(area, count, 5500), DeviceOk);
    ASSERT_EQ(count, kFrameArea);
    EXPECT_TRUE(std::equal(area.begin(), area.end(), burst.begin()));
    // The area caps one read at kFrameArea bytes. The second call takes the remaining 2000, which
    // start at byte 5000 of the burst.
    ASSERT_EQ(link.ReadAvailable(area, count, 5500), DeviceOk);
    ASSERT_EQ(count, 2000u);
    EXPECT_TRUE(std::equal(area.begin(), area.begin() + 2000, burst.begin() + 5000));
}

TEST_F(FrameLinkTest, ReadAvailableIntoAnEmptyAreaReturnsAtOnceAndLeavesTheBytesQueued) {
    OpenFresh();
    device.InjectReceived(Bytes({1, 2, 3}));
    std::size_t count = 77;
    const std::uint32_t start = Now();
    // An empty area gives DeviceOk and a count of zero without waiting, and the three bytes stay
    // queued for the next read.
    ASSERT_EQ(link.ReadAvailable(std::span<std::uint8_t>(), count, 5500), DeviceOk);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Now(), start);
    std::array<std::uint8_t, 16> area{};
    ASSERT_EQ(link.ReadAvailable(area, count, 5500), DeviceOk);
    EXPECT_EQ(count, 3u);
}

TEST_F(FrameLinkTest, ReadAvailableReturnsWhenBytesArriveAndGivesTimeoutAtTheLimit) {
    OpenFresh();
    // The bytes are due after 1234 ms of virtual time. ReadAvailable returns when they come rather
    // than at the 5500 ms limit.
    device.InjectReceived(Bytes({1, 2}), 1234);
    std::array<std::uint8_t, 16> area{};
    std::size_t count = 0;
    std::uint32_t start = Now();
    ASSERT_EQ(link.ReadAvailable(area, count, 5500), DeviceOk);
    EXPECT_EQ(Now() - start, 1234u);
    EXPECT_EQ(count, 2u);

    count = 77;
    start = Now();
    EXPECT_EQ(link.ReadAvailable(area, count, 5500), DeviceTimeout);
    EXPECT_EQ(Now() - start, 5500u);
    // A timeout leaves count as it was.
    EXPECT_EQ(count, 77u);
}

// Reports bytes queued but fails every read.
class CFailingReadDriver final : public IDeviceDriver {
public:
    DriverResult CountDevices(std::uint32_t& n) override {
        n = 1;
        return DriverOk;
    }
    DriverResult OpenByDescription(std::string_view, DriverHandle& h) override {
        h = 1;
        return DriverOk;
    }
    DriverResult SetDataCharacteristics(DriverHandle, std::uint8_t, std::uint8_t, std::uint8_t) override {
        return DriverOk;
    }
    DriverResult SetBaudRate(DriverHandle, std::uint32_t) override { return DriverOk; }
    DriverResult SetLatencyTimer(DriverHandle, std::uint8_t) override { return DriverOk; }
    DriverResult Purge(DriverHandle, std::uint32_t) override { return DriverOk; }
    // The queue always shows five bytes, so the link keeps trying to read.
    DriverResult GetQueueStatus(DriverHandle, std::uint32_t& r) override {
        r = 5;
        return DriverOk;
    }
    // Counts each read; every read reports zero bytes and readResult.
    DriverResult Read(DriverHandle, std::span<std::uint8_t>, std::uint32_t& read) override {
        ++reads;
        read = 0;
        return readResult;
    }
    DriverResult Write(DriverHandle, std::span<const std::uint8_t> b, std::uint32_t& w) override {
        w = static_cast<std::uint32_t>(b.size());
        return DriverOk;
    }
    DriverResult Close(DriverHandle) override { return DriverOk; }
    // Waiting returns the queue status at once, so any pause between reads has to come from the
    // link.
    DriverResult WaitForReceived(DriverHandle, std::uint32_t, std::uint32_t& r) override {
        return GetQueueStatus(1, r);
    }
    int reads = 0;
    DriverResult readResult{DriverIoError, EIO};  // DriverOk: "succeeds" with no bytes
};

// The link gives a status of its own; what the driver and the system said
// stays beside it.
TEST_F(FrameLinkTest, FailingDriverReadIsPassedOnAfterTheSilenceLimitWithoutSpinning) {
    CFailingReadDriver driver;
    CDeviceLink failing(driver, clock);
    failing.DisableTracing();
    // Opening through this driver succeeds and leaves no driver failure recorded.
    ASSERT_EQ(failing.Open(), DeviceOk);
    EXPECT_EQ(failing.LastDriverFailure(), DriverOk);
    std::array<std::uint8_t, 16> area{};
    std::size_t count = 0;
    // The link reports its own DeviceDriverFailed, while LastDriverFailure keeps the driver's
    // status and the system errno.
    EXPECT_EQ(failing.ReadAvailable(area, count, 5500), DeviceDriverFailed);
    EXPECT_EQ(failing.LastDriverFailure().status, DriverIoError);
    EXPECT_EQ(failing.LastDriverFailure().systemError, EIO);
    const std::uint32_t start = Now();
    // ReceiveFrame keeps trying for at least 60000 ms before it passes the failure on, reading at
    // most 6002 times.
    EXPECT_EQ(failing.ReceiveFrame(area, count), DeviceDriverFailed);
    EXPECT_EQ(failing.LastDriverFailure().status, DriverIoError);
    EXPECT_EQ(failing.LastDriverFailure().systemError, EIO);
    EXPECT_GE(Now() - start, 60000u);
    EXPECT_LE(driver.reads, 6002) << "one read per pause, not a spin";
    // A command over the failing driver gives DeviceBadReply, not DeviceDriverFailed.
    EXPECT_EQ(failing.QueryInfo(1, std::span<char>()), DeviceBadReply);
}

TEST_F(FrameLinkTest, DriverReadingNothingDespiteAQueueEndsAfterTheSilenceLimit) {
    CFailingReadDriver driver;
    // Reads now succeed with zero bytes while the queue still shows five.
    driver.readResult = DriverOk;
    CDeviceLink empty(driver, clock);
    empty.DisableTracing();
    ASSERT_EQ(empty.Open(), DeviceOk);
    std::array<std::uint8_t, 16> area{};
    std::size_t count = 0;
    const std::uint32_t start = Now();
    // With no read failing, the end of the silence limit is a plain DeviceTimeout.
    EXPECT_EQ(empty.ReceiveFrame(area, count), DeviceTimeout);
    EXPECT_GE(Now() - start, 60000u);
    EXPECT_LE(driver.reads, 6002) << "one read per pause, not a spin";
}

TEST_F(FrameLinkTest, ClosedLinkWritesNothingAndReadsNothing) {
    std::array<std::uint8_t, 16> area{};
    std::size_t count = 0;
    // The fixture's link is never opened here. SendFrame writes nothing, and ReadAvailable waits
    // the whole 5500 ms and gives DeviceTimeout rather than a not-open status.
    link.SendFrame(Bytes({0xA6}));
    const std::uint32_t start = Now();
    EXPECT_EQ(link.ReadAvailable(area, count, 5500), DeviceTimeout);
    EXPECT_EQ(Now() - start, 5500u);
    EXPECT_TRUE(device.WrittenBytes().empty());
    EXPECT_EQ(device.StaleHandleCalls(), 0u);
}

}  // namespace
}  // namespace torvik::test
