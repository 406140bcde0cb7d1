// The simulated interface as the workflows see it: through a link.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "tests/device/LinkFixture.h"
#include "wire/device/CommandPayloads.h"

namespace torvik::test {
namespace {

// Opens a fresh link and puts the device in BIOS mode before each test, so strict-mode refusals do
// not get in the way here.
class SimulatorTest : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        OpenFresh();
        device.Device().SetBiosMode(true);  // programming and the log only in BIOS mode
    }
    // The text, after checking the interface's refusal byte (0: answered).
    std::string Query(std::uint8_t selector, std::uint8_t refusal = 0) {
        // The buffer is zero-filled, so the text always ends in a NUL even if the link writes
        // nothing.
        std::array<char, 256> text{};
        // 0xEE is a value no case expects, so the check below fails if QueryInfo does not fill in
        // the refusal byte.
        std::uint8_t refused = 0xEE;
        EXPECT_EQ(link.QueryInfo(selector, text, &refused), refusal == 0 ? DeviceOk : DeviceBadReply);
        EXPECT_EQ(refused, refusal);
        // Converts up to the first NUL; a refused query gives an empty string.
        return text.data();
    }
};

TEST_F(SimulatorTest, IdentityTexts) {
    device.SetSerial("SN12345678");
    device.SetFirmwareVersion("V2.05");
    device.SetHardwareVersion("HW-B");
    EXPECT_EQ(Query(1), "SN12345678");
    EXPECT_EQ(Query(133), "V2.05");
    EXPECT_EQ(Query(2), "HW-B");
    // With no hardware version set, selector 2 is refused with byte 1, the same as the unknown
    // selector 77.
    device.SetHardwareVersion(std::nullopt);
    Query(2, 1);
    Query(77, 1);
}

TEST_F(SimulatorTest, ProgrammingRunKeepsEveryByteOfTheLastCompletedRun) {
    const auto blockA = Bytes({1, 2, 3});
    const auto blockB = std::vector<std::uint8_t>(1024, 0x77);
    ASSERT_EQ(link.BeginProgram(2), DeviceOk);
    ASSERT_EQ(link.PrepareProgram(), DeviceOk);
    ASSERT_EQ(link.WriteBlock(blockA), DeviceOk);
    // The next two WriteBlock calls are refused. The third, with the same block, succeeds, so the
    // run holds each block's bytes only once.
    device.RefuseNextWriteBlocks(2);
    EXPECT_EQ(link.WriteBlock(blockB), DeviceBadReply);
    EXPECT_EQ(link.WriteBlock(blockB), DeviceBadReply);
    ASSERT_EQ(link.WriteBlock(blockB), DeviceOk);
    // The bytes count as programmed only once EndProgram completes the run.
    EXPECT_TRUE(device.ProgrammedBytes(2).empty()) << "not complete before EndProgram";
    ASSERT_EQ(link.EndProgram(), DeviceOk);

    auto expected = blockA;
    expected.insert(expected.end(), blockB.begin(), blockB.end());
    EXPECT_EQ(device.ProgrammedBytes(2), expected);
    EXPECT_TRUE(device.ProgrammedBytes(1).empty());
    const auto runs = device.ProgramRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].area, 2u);
    EXPECT_TRUE(runs[0].prepared);
    EXPECT_TRUE(runs[0].completed);
    EXPECT_EQ(runs[0].blocks, 2u);
    // The record lists every command received, the two refused WriteBlock calls included, while
    // the run counts only the two blocks accepted.
    EXPECT_EQ(device.Record().CommandCodes(), Bytes({kCmdBeginProgram, kCmdPrepareProgram, kCmdWriteBlock,
                                                     kCmdWriteBlock, kCmdWriteBlock, kCmdWriteBlock, kCmdEndProgram}));
}

TEST_F(SimulatorTest, WriteInfoRecords) {
    const auto version = Bytes({'V', '3', '.', '1', '0'});
    ASSERT_EQ(link.WriteInfo(133, 3, version), DeviceOk);
    EXPECT_EQ(device.FirmwareVersion(), "V3.10");
    EXPECT_EQ(Query(133), "V3.10");
    const auto block = Bytes({0, 1, 2, 0xFF});
    ASSERT_EQ(link.WriteInfo(129, 2, block), DeviceOk);
    EXPECT_EQ(device.Device().ParameterBlock(), block);
    // A write to selector 133 with tag 4 is kept in the records but leaves the firmware version as
    // it was.
    ASSERT_EQ(link.WriteInfo(133, 4, Bytes({'X'})), DeviceOk);  // another tag: recorded only
    EXPECT_EQ(device.FirmwareVersion(), "V3.10");
    const auto records = device.InfoRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].selector, 133);
    EXPECT_EQ(records[2].tag, 4);
    EXPECT_EQ(records[2].data, Bytes({'X'}));
}

TEST_F(SimulatorTest, LogServedPieceByPieceAndRestartedByBiosMode) {
    device.Device().SetLogPieces({Bytes({1, 2, 3}), Bytes({9}), Bytes({4, 5})});
    const std::string stamp = "2024_01_02_03_04_05";
    int good = 0;
    while (link.ReadLog(stamp) == DeviceOk) ++good;
    EXPECT_EQ(good, 3);
    EXPECT_EQ(FileBytes(stamp + "_log.bin"), Bytes({1, 2, 3, 4, 5}));

    // Entering BIOS mode restarts the log, so the next read appends the first piece again.
    ASSERT_EQ(link.EnterBiosMode(), DeviceOk);
    EXPECT_EQ(link.ReadLog(stamp), DeviceOk);
    EXPECT_EQ(FileBytes(stamp + "_log.bin"), Bytes({1, 2, 3, 4, 5, 1, 2, 3}));
}

TEST_F(SimulatorTest, SetLogCutsIntoPieces) {
    std::vector<std::uint8_t> log(10);
    for (std::size_t i = 0; i < log.size(); ++i) log[i] = static_cast<std::uint8_t>(i + 1);
    // 10 bytes cut into pieces of at most 4 give pieces of 4, 4 and 2: three good reads that
    // together rebuild the log.
    device.SetLog(log, 4);
    int good = 0;
    while (link.ReadLog("p") == DeviceOk) ++good;
    EXPECT_EQ(good, 3);
    EXPECT_EQ(FileBytes("p_log.bin"), log);
}

TEST_F(SimulatorTest, StatusFaultAndProgressHistory) {
    // A status set for one command makes that command fail until it is set back to 0.
    device.SetCommandStatus(kCmdEndProgram, 4);
    EXPECT_EQ(link.EndProgram(), DeviceBadReply);
    device.SetCommandStatus(kCmdQueryInfo, 9);
    Query(1, 9);
    device.SetCommandStatus(kCmdQueryInfo, 0);
    Query(1);
    // Progress 200 is kept as 100, while 0 and 50 are kept as sent.
    for (std::uint8_t p : Bytes({0, 50, 200})) EXPECT_EQ(link.ShowProgress(p), DeviceOk);
    EXPECT_EQ(device.Device().ProgressHistory(), Bytes({0, 50, 100}));
}

TEST_F(SimulatorTest, ReplyShapeFaults) {
    // Pieces {1, 3} split the reply at those offsets into three parts, each sent 700 ms after the
    // last, so the answer takes 1400 ms of virtual time.
    device.Faults().SetReplyPieces({1, 3}, 700);
    const std::uint32_t start = Now();
    EXPECT_EQ(Query(1), "TV00000001");
    EXPECT_EQ(Now() - start, 1400u) << "three pieces, 700 ms apart";
    device.Faults().SetReplyPieces({}, 0);

    // The next reply is sent back to back, so EndProgram sees a bad reply.
    device.Faults().SendBackToBackNext(1);
    EXPECT_EQ(link.EndProgram(), DeviceBadReply);
    link.SendWake();  // the purge clears what is left
    EXPECT_EQ(link.PrepareProgram(), DeviceBadReply) << "no run begun: status 3";
    ASSERT_EQ(link.BeginProgram(1), DeviceOk);

    // One stray 0x00 byte ahead of the next reply makes it a bad reply; after a wake the same
    // command succeeds.
    device.Faults().SendStrayBytesNext(Bytes({0x00}), 1);
    EXPECT_EQ(link.PrepareProgram(), DeviceBadReply);
    link.SendWake();
    EXPECT_EQ(link.PrepareProgram(), DeviceOk);

    device.SetReplyDelay(6000);  // past one 5500 ms wait, well inside the 60 s
    EXPECT_EQ(link.ShowProgress(1), DeviceOk);
}

TEST_F(SimulatorTest, UnplugAndPlugAtRuntime) {
    device.Unplug();
    EXPECT_EQ(link.EndProgram(), DeviceBadReply);
    EXPECT_EQ(link.Close(), DeviceOk);
    // Tracing is turned off before TryOpen is called while no device is present.
    link.DisableTracing();
    EXPECT_EQ(link.TryOpen(), DeviceNotOpen);
    device.Plug();
    EXPECT_EQ(link.TryOpen(), DeviceOk);
    EXPECT_EQ(Query(1), "TV00000001");
    // No call reached the device through the handle from before the unplug.
    EXPECT_EQ(device.StaleHandleCalls(), 0u);
}

TEST_F(SimulatorTest, InspectedFromAnotherThreadWhileAWorkerDrivesIt) {
    std::atomic<bool> done{false};
    // The worker drives the link while this thread reads the progress history, which must stay
    // readable during the calls; the size it sees can never pass the 200 calls made.
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) EXPECT_EQ(link.ShowProgress(static_cast<std::uint8_t>(i % 101)), DeviceOk);
        done = true;
    });
    std::size_t seen = 0;
    while (!done) seen = std::max(seen, device.Device().ProgressHistory().size());
    worker.join();
    EXPECT_EQ(device.Device().ProgressHistory().size(), 200u);
    EXPECT_LE(seen, 200u);
}

TEST(PacedSimulator, AnswersOnTheRealClock) {
    // On the system clock with 115200-baud pacing, a query is answered on real time rather than on
    // a virtual clock.
    CSimulatedInterface device(SystemClock(), CSimulatedInterface::Pacing::kWire115200);
    CDeviceLink link(device, SystemClock());
    link.DisableTracing();
    ASSERT_EQ(link.Open(), DeviceOk);
    std::array<char, 64> text{};
    EXPECT_EQ(link.QueryInfo(1, text), DeviceOk);
    EXPECT_STREQ(text.data(), "TV00000001");
    EXPECT_EQ(link.Close(), DeviceOk);
}

}  // namespace
}  // namespace torvik::test
