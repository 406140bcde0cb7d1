// The parts of the simulated interface on their own: the device's contract
// rules, the chip's latency timer and how it hands answers on.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "simulator/ChipTiming.h"
#include "simulator/FaultInjector.h"
#include "simulator/SimulatedDevice.h"
#include "simulator/SimulatedLine.h"
#include "tests/device/LinkFixture.h"
#include "wire/device/DeviceFrame.h"

namespace torvik::test {
namespace {

using Answers = std::vector<std::vector<std::uint8_t>>;

// One wake frame; Wakes() repeats it to build bursts of any length.
const std::vector<std::uint8_t> kWake = EncodeFrame(Bytes({0xF1}));

std::vector<std::uint8_t> Wakes(int count) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < count; ++i) bytes.insert(bytes.end(), kWake.begin(), kWake.end());
    return bytes;
}

// Takes `first` by value and appends to that copy, so calls can nest, as in Then(Then(a, b), c).
std::vector<std::uint8_t> Then(std::vector<std::uint8_t> first, const std::vector<std::uint8_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Raw three-byte codes, not wrapped by EncodeFrame: the first enters BIOS mode and the second
// leaves it. The device echoes each one it accepts.
const std::vector<std::uint8_t> kBios = Bytes({0x03, 0x00, 0x1A});
const std::vector<std::uint8_t> kLeaveBios = Bytes({0x03, 0x00, 0x00});

// What the host sends, what a strict and a lenient interface answer, and
// whether each is in BIOS mode afterwards.
TEST(SimulatedDevice, StrictModeHoldsTheHostToTheContract) {
    // Each row runs twice, on a strict and then on a lenient device, both starting in
    // `biosBefore`. An empty answer list means the device sent nothing back. The rows show that
    // strict mode accepts the BIOS code only right after a burst of five wakes, that four wakes or
    // a frame in between is not enough, and that a wake with a bad check byte does not break a
    // burst.
    const struct {
        const char* name;
        bool biosBefore;
        std::vector<std::uint8_t> sent;
        Answers strict;
        bool strictBios;
        Answers lenient;
        bool lenientBios;
    } cases[] = {
        {"wrong check byte",
         false,
         Bytes({0x06, 0x00, 0x01, 0x00, 0xA1, 0x00}),
         {},
         false,
         {EncodeFrame(Bytes({0xA1, 0x02, 0x00}))},
         false},
        {"1A after the wake burst", false, Then(Wakes(5), kBios), {kBios}, true, {kBios}, true},
        {"1A alone", false, kBios, {}, false, {kBios}, true},
        {"1A after four wakes", false, Then(Wakes(4), kBios), {}, false, {kBios}, true},
        {"1A with a frame between burst and code",
         false,
         Then(Then(Wakes(5), EncodeFrame(Bytes({0xE1, 0x01}))), kBios),
         {EncodeFrame(Bytes({0xE1, 0x00}))},
         false,
         {EncodeFrame(Bytes({0xE1, 0x00})), kBios},
         true},
        {"wake with a wrong check byte breaks no burst",
         false,
         Then(Then(Wakes(5), Bytes({0x06, 0x00, 0x01, 0x00, 0xF1, 0x00})), kBios),
         {kBios},
         true,
         {kBios},
         true},
        {"programming outside BIOS mode",
         false,
         EncodeFrame(Bytes({0xA5, 2, 0, 0, 0})),
         {EncodeFrame(Bytes({0xA5, 0x04}))},
         false,
         {EncodeFrame(Bytes({0xA5, 0x00}))},
         false},
        {"programming in BIOS mode",
         true,
         EncodeFrame(Bytes({0xA5, 2, 0, 0, 0})),
         {EncodeFrame(Bytes({0xA5, 0x00}))},
         true,
         {EncodeFrame(Bytes({0xA5, 0x00}))},
         true},
        {"block after leaving BIOS mode",
         true,
         Then(kLeaveBios, EncodeFrame(Bytes({0xA4, 0x55}))),
         {kLeaveBios, EncodeFrame(Bytes({0xA4, 0x04}))},
         false,
         {kLeaveBios, EncodeFrame(Bytes({0xA4, 0x03}))},
         false},
        {"log outside BIOS mode",
         false,
         EncodeFrame(Bytes({0xDD})),
         {EncodeFrame(Bytes({0xDD, 0x04}))},
         false,
         {EncodeFrame(Bytes({0xDD, 0x00}))},
         false},
        {"queries need no BIOS mode",
         false,
         EncodeFrame(Bytes({0xA1, 0x02})),
         {EncodeFrame(Bytes({0xA1, 0x00, 'H', 'W', '1', '.', '0'}))},
         false,
         {EncodeFrame(Bytes({0xA1, 0x00, 'H', 'W', '1', '.', '0'}))},
         false},
    };
    for (const auto& c : cases) {
        for (const bool strict : {true, false}) {
            // Each pass gets a new device, so no wake count or mode carries over between rows.
            CSimulatedDevice device;
            device.SetStrict(strict);
            device.SetBiosMode(c.biosBefore);
            const char* mode = strict ? " strict" : " lenient";
            // The row name and mode are streamed into the message so a failure names its case.
            EXPECT_EQ(device.Receive(c.sent), strict ? c.strict : c.lenient) << c.name << mode;
            EXPECT_EQ(device.BiosMode(), strict ? c.strictBios : c.lenientBios) << c.name << mode;
        }
    }
}

// A whole update's order through a link is what strict mode lets through.
class StrictLinkTest : public LinkFixture {};

TEST_F(StrictLinkTest, BiosModeThroughTheLinkOpensProgrammingAndTheLog) {
    OpenFresh();
    // Right after opening, the device is not in BIOS mode, so a strict device refuses both
    // programming and the log and records no programming run.
    EXPECT_EQ(link.BeginProgram(2), DeviceBadReply);
    EXPECT_EQ(link.ReadLog("x"), DeviceBadReply);
    EXPECT_TRUE(device.ProgramRuns().empty());

    ASSERT_EQ(link.EnterBiosMode(), DeviceOk);
    EXPECT_TRUE(device.BiosMode());
    EXPECT_EQ(link.BeginProgram(2), DeviceOk);
    EXPECT_EQ(device.ProgramRuns().size(), 1u);

    // SendCode00 leaves BIOS mode; a bare 1A does not bring it back.
    EXPECT_EQ(link.SendCode00(), DeviceOk);
    EXPECT_FALSE(device.BiosMode());
    // The link is closed and the device driven directly, so the bare BIOS code goes out with no
    // wake burst in front of it.
    std::uint32_t written = 0;
    DriverHandle handle = kNoDriverHandle;
    ASSERT_EQ(link.Close(), DeviceOk);
    ASSERT_EQ(device.OpenByDescription("Torvik", handle), DriverOk);
    ASSERT_EQ(device.Write(handle, kBios, written), DriverOk);
    EXPECT_FALSE(device.BiosMode());
    std::uint32_t queued = 99;
    // Waits the full 5500 ms for input; zero queued bytes shows that the refused code was not
    // echoed.
    ASSERT_EQ(device.WaitForReceived(handle, 5500, queued), DriverOk);
    EXPECT_EQ(queued, 0u) << "no echo for a refused 1A";
    device.Close(handle);
}

// The injector around a bare line: what passes through, what it breaks.
TEST(FaultInjector, WrapsADriverAndBreaksItsLine) {
    CVirtualClock clock;
    CSimulatedDevice device;
    CSimulatedLine line(device, clock, CSimulatedLine::Pacing::kInstant);
    CFaultInjector faults(line, clock);
    DriverHandle handle = kNoDriverHandle;
    ASSERT_EQ(faults.OpenByDescription("Torvik", handle), DriverOk);
    const std::vector<std::uint8_t> query = EncodeFrame(Bytes({0xA1, 0x01}));
    // The expected reply size: 5 + 2 + the 10 characters of the serial text, 17 bytes.
    const std::size_t replyBytes = 5 + 2 + std::string("TV00000001").size();
    std::uint32_t written = 0;
    std::uint32_t queued = 0;

    ASSERT_EQ(faults.Write(handle, query, written), DriverOk);
    // With kInstant pacing and no injected delay, the reply is queued without the virtual clock
    // moving.
    std::uint32_t start = clock.TickCount();
    ASSERT_EQ(faults.WaitForReceived(handle, 5500, queued), DriverOk);
    EXPECT_EQ(queued, replyBytes);
    EXPECT_EQ(clock.TickCount(), start) << "passed through at once";
    // The first reply is purged so the delayed one below is counted on its own.
    ASSERT_EQ(faults.Purge(handle, kDriverPurgeRx), DriverOk);

    faults.SetReplyDelay(300);
    ASSERT_EQ(faults.Write(handle, query, written), DriverOk);
    start = clock.TickCount();
    // Straight after the write the delayed reply is not queued yet; only the wait moves the clock
    // forward.
    ASSERT_EQ(faults.GetQueueStatus(handle, queued), DriverOk);
    EXPECT_EQ(queued, 0u);
    ASSERT_EQ(faults.WaitForReceived(handle, 5500, queued), DriverOk);
    EXPECT_EQ(queued, replyBytes);
    // The wait moves the virtual clock by exactly the 300 ms delay, not by its 5500 ms limit.
    EXPECT_EQ(clock.TickCount() - start, 300u);
    faults.SetReplyDelay(0);

    // While unplugged, no device is counted and calls on the open handle fail with an I/O error,
    // but the line stays open.
    faults.Unplug();
    std::uint32_t count = 1;
    EXPECT_EQ(faults.CountDevices(count), DriverOk);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(faults.Write(handle, query, written), DriverIoError);
    EXPECT_EQ(faults.GetQueueStatus(handle, queued), DriverIoError);
    EXPECT_TRUE(line.IsOpen()) << "the dead handle is the host's to close";
    // Only Close on the dead handle closes the line underneath.
    EXPECT_EQ(faults.Close(handle), DriverOk);
    EXPECT_FALSE(line.IsOpen());
    DriverHandle again = kNoDriverHandle;
    EXPECT_EQ(faults.OpenByDescription("Torvik", again), DriverDeviceNotFound);
    faults.Plug();
    ASSERT_EQ(faults.OpenByDescription("Torvik", again), DriverOk);
    // Plugging back in gives a new handle that works.
    EXPECT_NE(again, handle);
    EXPECT_EQ(faults.Write(again, query, written), DriverOk);
}

TEST(SimulatedLine, LatencyTimerIsTheChipsAndKeepsOnlyValuesItTakes) {
    CVirtualClock clock;
    CSimulatedDevice device;
    CSimulatedLine line(device, clock, CSimulatedLine::Pacing::kInstant);
    // Before any call the chip's latency timer is 16.
    EXPECT_EQ(line.LatencyTimer(), 16);
    DriverHandle handle = kNoDriverHandle;
    ASSERT_EQ(line.OpenByDescription("Torvik", handle), DriverOk);
    // The values 0 and 1 are refused and leave the previous value in place. 2, 127 and 255 are
    // each taken as set.
    const struct {
        std::uint8_t value;
        DriverStatus status;
        std::uint8_t after;
    } calls[] = {{255, DriverOk, 255}, {0, DriverInvalidParameter, 255},
                 {127, DriverOk, 127}, {1, DriverInvalidParameter, 127},
                 {2, DriverOk, 2},     {127, DriverOk, 127}};
    for (const auto& c : calls) {
        EXPECT_EQ(line.SetLatencyTimer(handle, c.value), c.status) << int{c.value};
        EXPECT_EQ(line.LatencyTimer(), c.after) << int{c.value};
    }
    ASSERT_EQ(line.Close(handle), DriverOk);
    // After Close the handle is invalid, so the call is refused and the value is not changed.
    EXPECT_EQ(line.SetLatencyTimer(handle, 50), DriverInvalidHandle);
    ASSERT_EQ(line.OpenByDescription("Torvik", handle), DriverOk);
    // The value lives in the line, not in the handle, so a new handle reads the 127 set last.
    EXPECT_EQ(line.LatencyTimer(), 127) << "kept across handles";
}

TEST(ChipTiming, ShortAnswersWaitForTheLatencyTimerFullPacketsDoNot) {
    using std::chrono::milliseconds;
    // Answers go out in packets of at most 62 bytes, each due at the wire time of all bytes up to
    // its end. A shorter rest waits for the latency timer, from the wire time of its first byte,
    // unless its own wire time is longer. For example, 130 bytes with 16 ms gives packets due at
    // WireTime(62) and WireTime(124), then 6 bytes at WireTime(125) + 16 ms. Zero bytes gives no
    // packets.
    const struct {
        const char* name;
        std::size_t bytes;
        std::optional<milliseconds> latency;
        std::vector<ChipPacket> packets;
    } cases[] = {
        {"no timer: whole answer once in", 7, std::nullopt, {{0, 7, WireTime(7)}}},
        {"7-byte reply waits for the timer", 7, milliseconds(127), {{0, 7, WireTime(1) + milliseconds(127)}}},
        {"one full packet goes at once", 62, milliseconds(127), {{0, 62, WireTime(62)}}},
        {"full packets then a timed rest",
         130,
         milliseconds(16),
         {{0, 62, WireTime(62)}, {62, 62, WireTime(124)}, {124, 6, WireTime(125) + milliseconds(16)}}},
        {"a timer shorter than the rest's wire time",
         100,
         milliseconds(2),
         {{0, 62, WireTime(62)}, {62, 38, WireTime(100)}}},
        {"nothing", 0, milliseconds(16), {}},
    };
    for (const auto& c : cases) {
        const std::vector<ChipPacket> got = ChipPackets(c.bytes, c.latency);
        ASSERT_EQ(got.size(), c.packets.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].offset, c.packets[i].offset) << c.name << " packet " << i;
            EXPECT_EQ(got[i].length, c.packets[i].length) << c.name << " packet " << i;
            EXPECT_EQ(got[i].due, c.packets[i].due) << c.name << " packet " << i;
        }
    }
    // At 115200 baud and 10 bits per byte, 11520 bytes take exactly one second.
    EXPECT_EQ(WireTime(115200 / 10), std::chrono::seconds(1));
}

}  // namespace
}  // namespace torvik::test
