// Request payloads and reply checks of the command set. The interface is kept
// silent and the reply under test is put on the line by hand.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/device/LinkFixture.h"
#include "tests/support/UnwritableFiles.h"
#include "wire/device/CommandPayloads.h"
#include "wire/device/DeviceFrame.h"

namespace torvik::test {
namespace {

// Each test starts from an opened link whose record is cleared and whose interface never answers
// by itself. The only reply the link can get is the one a test queues with Reply before it calls a
// command.
class CommandTest : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        OpenFresh();
        // Without silence the simulated interface would answer the command itself, and the
        // injected reply would be a second frame on the line.
        device.SetSilent(true);
    }
    // The payload is wrapped with EncodeFrame, so tests spell out only the echo, the status and
    // the data, and the link parses them as a real reply.
    void Reply(const std::vector<std::uint8_t>& payload) { device.InjectReceived(EncodeFrame(payload)); }
    // Gives the payload of the newest recorded request, or an empty vector when nothing went out,
    // so a test can compare requests even for a command that sent nothing.
    std::vector<std::uint8_t> LastRequest() {
        const auto history = device.History();
        return history.empty() ? std::vector<std::uint8_t>{} : history.back().payload;
    }
};

// One command call, with the request payload it must send, the reply payload queued for it and the
// status the call must return.
struct CommandCase {
    const char* name;
    std::function<DeviceStatus(CDeviceLink&)> run;
    std::vector<std::uint8_t> request;
    std::vector<std::uint8_t> reply;
    DeviceStatus result;
};

// The requests show how arguments are laid out: WriteInfo(129, 2) sends 0x81 then 0x02, and
// BeginProgram(0x04030201) sends its value low byte first, as 1, 2, 3, 4. The replies show what
// each command accepts: QueryInfo needs the echo, a zero status and text; BeginProgram allows
// bytes after the status; WriteInfo, PrepareProgram and EndProgram refuse any.
std::vector<CommandCase> Cases() {
    const auto query1 = [](CDeviceLink& l) {
        std::array<char, 16> text{};
        return l.QueryInfo(1, text);
    };
    const auto writeInfo = [](CDeviceLink& l) { return l.WriteInfo(129, 2, {}); };
    const auto begin = [](CDeviceLink& l) { return l.BeginProgram(0x04030201); };
    const auto prepare = [](CDeviceLink& l) { return l.PrepareProgram(); };
    const auto block = [](CDeviceLink& l) { return l.WriteBlock(Bytes({9, 8})); };
    const auto end = [](CDeviceLink& l) { return l.EndProgram(); };
    const auto progress = [](CDeviceLink& l) { return l.ShowProgress(50); };
    // ReadLog needs data after a zero status. A bare echo and status, which ends a log read,
    // counts as DeviceBadReply.
    const auto log = [](CDeviceLink& l) { return l.ReadLog("stamp"); };
    return {
        {"QueryOk", query1, Bytes({0xA1, 1}), Bytes({0xA1, 0, '1'}), DeviceOk},
        {"QueryRefused", query1, Bytes({0xA1, 1}), Bytes({0xA1, 5, '1'}), DeviceBadReply},
        {"QueryTwoBytesIsBad", query1, Bytes({0xA1, 1}), Bytes({0xA1, 5}), DeviceBadReply},
        {"QueryWrongEcho", query1, Bytes({0xA1, 1}), Bytes({0xA0, 0, '1'}), DeviceBadReply},
        {"WriteInfoOk", writeInfo, Bytes({0xA0, 0x81, 0x02}), Bytes({0xA0, 0}), DeviceOk},
        {"WriteInfoLong", writeInfo, Bytes({0xA0, 0x81, 0x02}), Bytes({0xA0, 0, 0}), DeviceBadReply},
        {"WriteInfoStatus", writeInfo, Bytes({0xA0, 0x81, 0x02}), Bytes({0xA0, 1}), DeviceBadReply},
        {"BeginAcceptsMore", begin, Bytes({0xA5, 1, 2, 3, 4}), Bytes({0xA5, 0, 0xFF}), DeviceOk},
        {"BeginStatus", begin, Bytes({0xA5, 1, 2, 3, 4}), Bytes({0xA5, 1}), DeviceBadReply},
        {"BeginShort", begin, Bytes({0xA5, 1, 2, 3, 4}), Bytes({0xA5}), DeviceBadReply},
        {"PrepareOk", prepare, Bytes({0xAB}), Bytes({0xAB, 0}), DeviceOk},
        {"PrepareLong", prepare, Bytes({0xAB}), Bytes({0xAB, 0, 0}), DeviceBadReply},
        {"BlockOk", block, Bytes({0xA4, 9, 8}), Bytes({0xA4, 0}), DeviceOk},
        {"BlockWrongEcho", block, Bytes({0xA4, 9, 8}), Bytes({0xA5, 0}), DeviceBadReply},
        {"EndOk", end, Bytes({0xA6}), Bytes({0xA6, 0}), DeviceOk},
        {"EndRejectsMore", end, Bytes({0xA6}), Bytes({0xA6, 0, 0xFF}), DeviceBadReply},
        {"ProgressOk", progress, Bytes({0xE1, 50}), Bytes({0xE1, 0}), DeviceOk},
        {"ProgressEmptyReply", progress, Bytes({0xE1, 50}), {}, DeviceBadReply},
        {"LogPiece", log, Bytes({0xDD}), Bytes({0xDD, 0, 0x41, 0x42}), DeviceOk},
        {"LogEnd", log, Bytes({0xDD}), Bytes({0xDD, 0}), DeviceBadReply},
        {"LogStatus", log, Bytes({0xDD}), Bytes({0xDD, 1, 0x41, 0x42}), DeviceBadReply},
    };
}

TEST_F(CommandTest, RequestsAndReplyChecks) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Clearing the record for each case makes LastRequest show only this case's request. The
        // reply is queued before the call, so it is already waiting when the command reads.
        device.ClearRecord();
        Reply(c.reply);
        EXPECT_EQ(c.run(link), c.result);
        EXPECT_EQ(LastRequest(), c.request);
    }
}

TEST_F(CommandTest, EveryCommandGivesBadReplyWhenTheInterfaceStaysSilent) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::uint32_t start = Now();
        // No reply is queued, so each command waits out the silence limit and reports it as
        // DeviceBadReply, not DeviceTimeout.
        EXPECT_EQ(c.run(link), DeviceBadReply);
        // The virtual clock shows that every command waits exactly 60500 ms before it gives up.
        EXPECT_EQ(Now() - start, 60500u);
    }
}

TEST_F(CommandTest, ClosedLinkGivesNotOpenAndSendsNothing) {
    ASSERT_EQ(link.Close(), DeviceOk);
    device.ClearRecord();
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::uint32_t start = Now();
        // A closed link answers each command at once, with no time passing on the clock.
        EXPECT_EQ(c.run(link), DeviceNotOpen);
        EXPECT_EQ(Now(), start);
    }
    // A 2000-byte block is over the block limit, yet the call still gives DeviceNotOpen, so the
    // open check comes before the length check.
    EXPECT_EQ(link.WriteBlock(std::vector<std::uint8_t>(2000)), DeviceNotOpen);
    EXPECT_TRUE(device.WrittenBytes().empty());
    // No call reached the driver with the handle the link closed.
    EXPECT_EQ(device.StaleHandleCalls(), 0u);
}

TEST_F(CommandTest, QueryInfoTextIsZeroTerminatedAndCutToFit) {
    struct Case {
        std::size_t capacity;
        std::string expected;  // what the area holds up to its zero byte
    };
    // 256 and 4 both hold "123" and its zero byte; 3 keeps "12" and the zero byte; 1 leaves only
    // the zero byte.
    for (const Case& c : {Case{256, "123"}, Case{4, "123"}, Case{3, "12"}, Case{1, ""}}) {
        SCOPED_TRACE(c.capacity);
        Reply(Bytes({0xA1, 0, '1', '2', '3'}));
        // The 'x' filling shows which bytes QueryInfo wrote.
        std::vector<char> text(c.capacity, 'x');
        ASSERT_EQ(link.QueryInfo(133, text), DeviceOk);
        EXPECT_EQ(std::string(text.data()), c.expected);
        // With a capacity above 4, index 4 is the first byte past the zero that ends "123".
        if (c.capacity > 4) {
            EXPECT_EQ(text[4], 'x') << "nothing written past the zero byte";
        }
    }
}

// The interface's own status byte comes apart from the link's status, even
// where it has the number of one.
TEST_F(CommandTest, RefusedQueryGivesTheInterfacesByteApartAndLeavesTheTextAlone) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> reply;
        DeviceStatus result;
        std::uint8_t refusal;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"answered", Bytes({0xA1, 0, '1'}), DeviceOk, 0, "1"},
        {"refused", Bytes({0xA1, 5, '1'}), DeviceBadReply, 5, "abc"},
        {"refused with a link status's number", Bytes({0xA1, 8, '1'}), DeviceBadReply, 8, "abc"},
        {"refused with the largest byte", Bytes({0xA1, 0xFF, '1'}), DeviceBadReply, 0xFF, "abc"},
        {"too short to count as a refusal", Bytes({0xA1, 5}), DeviceBadReply, 0, "abc"},
        {"another command's echo", Bytes({0xA0, 5, '1'}), DeviceBadReply, 0, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply(c.reply);
        std::array<char, 4> text{'a', 'b', 'c', 0};
        // The 0xEE marker shows that the byte is always written. It gets the status byte when a
        // reply of at least three bytes has the right echo, and zero when the reply is too short
        // or echoes another command.
        std::uint8_t refusal = 0xEE;
        EXPECT_EQ(link.QueryInfo(2, text, &refusal), c.result);
        EXPECT_EQ(refusal, c.refusal);
        // The text starts as "abc", so any reply other than an answer is seen to leave it
        // unchanged.
        EXPECT_EQ(std::string(text.data()), c.text);
    }
}

TEST_F(CommandTest, WriteBlockLengthLimit) {
    Reply(Bytes({0xA4, 0}));
    // 1024 bytes is the largest block. Framed, it is 2 + 2 + 1025 + 1 = 1030 bytes on the line,
    // and its payload length field reads 1025: the command byte plus the data.
    EXPECT_EQ(link.WriteBlock(std::vector<std::uint8_t>(1024, 0x5A)), DeviceOk);
    const auto written = device.WrittenBytes();
    ASSERT_EQ(written.size(), 1030u);
    EXPECT_EQ(written[2] | (written[3] << 8), 1025);

    device.ClearRecord();
    // One byte more gives DeviceBadReply before anything reaches the line.
    EXPECT_EQ(link.WriteBlock(std::vector<std::uint8_t>(1025)), DeviceBadReply);
    EXPECT_TRUE(device.WrittenBytes().empty());

    Reply(Bytes({0xA4, 0}));
    // An empty block is allowed and sends only the command byte.
    EXPECT_EQ(link.WriteBlock({}), DeviceOk);
    EXPECT_EQ(LastRequest(), Bytes({0xA4}));
}

TEST_F(CommandTest, WriteInfoThatCannotFitAFrameIsNotSent) {
    Reply(Bytes({0xA0, 0}));
    // kMaxInfoData bytes of data fill exactly kFrameArea bytes on the line; one byte more is
    // refused unsent.
    EXPECT_EQ(link.WriteInfo(1, 2, std::vector<std::uint8_t>(kMaxInfoData, 1)), DeviceOk);
    EXPECT_EQ(device.WrittenBytes().size(), kFrameArea);
    device.ClearRecord();
    EXPECT_EQ(link.WriteInfo(1, 2, std::vector<std::uint8_t>(kMaxInfoData + 1, 1)), DeviceBadReply);
    EXPECT_TRUE(device.WrittenBytes().empty());
}

TEST_F(CommandTest, ShowProgressCapsAtOneHundred) {
    // Every value above 100, including 255, is sent as 100; values up to 100 go out unchanged.
    for (const auto& [percent, sent] :
         std::vector<std::pair<int, int>>{{150, 100}, {100, 100}, {101, 100}, {255, 100}, {0, 0}, {99, 99}}) {
        SCOPED_TRACE(percent);
        Reply(Bytes({0xE1, 0}));
        EXPECT_EQ(link.ShowProgress(static_cast<std::uint8_t>(percent)), DeviceOk);
        EXPECT_EQ(LastRequest(), Bytes({0xE1, sent}));
    }
}

TEST_F(CommandTest, ReadLogHandsTheDataPartToTheLogFile) {
    Reply(Bytes({0xDD, 0, 0x41, 0x42}));
    EXPECT_EQ(link.ReadLog("2024_03_09_14_05_07"), DeviceOk);
    Reply(Bytes({0xDD, 0, 0x43}));  // one byte: accepted, but the writer drops it
    EXPECT_EQ(link.ReadLog("2024_03_09_14_05_07"), DeviceOk);
    Reply(Bytes({0xDD, 0, 0x44, 0x45, 0x46}));
    EXPECT_EQ(link.ReadLog("2024_03_09_14_05_07"), DeviceOk);
    Reply(Bytes({0xDD, 0}));
    EXPECT_EQ(link.ReadLog("2024_03_09_14_05_07"), DeviceBadReply);
    // Only the data after the echo and status reaches the stamp's file. The one-byte piece is
    // dropped and the bare end reply adds nothing, so the file holds 41 42 44 45 46.
    EXPECT_EQ(FileBytes("2024_03_09_14_05_07_log.bin"), Bytes({0x41, 0x42, 0x44, 0x45, 0x46}));
}

TEST_F(CommandTest, ReadLogGoesOnWhenTheFileCannotTakeAChunkAndTracesWhyOnce) {
    EXPECT_EQ(link.LogWriteError(), 0);
    {
        // The lock ends with this block, before the error and the trace are checked.
        CUnwritableFiles locked;
        locked.Add(directory + "locked_log.bin");
        for (int piece = 0; piece < 3; ++piece) {
            Reply(Bytes({0xDD, 0, 0x41, 0x42}));
            // Each append fails, yet ReadLog returns DeviceOk. LogWriteError keeps the write
            // error, and the trace gets one line for the three failures.
            EXPECT_EQ(link.ReadLog("locked"), DeviceOk);  // the interface's log is still read on
        }
        Reply(Bytes({0xDD, 0}));
        EXPECT_EQ(link.ReadLog("locked"), DeviceBadReply);
    }
    EXPECT_EQ(link.LogWriteError(), CUnwritableFiles::WriteError());
    EXPECT_EQ(TraceLines(),
              std::vector<std::string>{"Log file write failed : " + std::to_string(CUnwritableFiles::WriteError())});
}

TEST_F(CommandTest, BadLogReplyCreatesNoFile) {
    Reply(Bytes({0xDD, 0}));
    EXPECT_EQ(link.ReadLog("s"), DeviceBadReply);
    Reply(Bytes({0xDD, 3, 1, 2}));
    EXPECT_EQ(link.ReadLog("s"), DeviceBadReply);
    // Neither the bare end reply nor the reply with a nonzero status writes anything, so no log
    // file is created.
    EXPECT_FALSE(FileExists("s_log.bin"));
}

}  // namespace
}  // namespace torvik::test
