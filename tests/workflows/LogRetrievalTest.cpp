// The device-log retrieval: the stamped file beside the program and the texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/ProgramDirectory.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UnwritableFiles.h"
#include "tests/workflows/DeviceTrace.h"
#include "tests/workflows/WorkflowHarness.h"
#include "workflows/DeviceLogRetrieval.h"

namespace torvik::test {
namespace {

namespace fs = std::filesystem;
using Kind = DialogCall::Kind;
using Texts = std::vector<std::u16string>;

// The stamps a retrieval started from now to a minute on may take.
std::vector<std::string> StampsOfTheNextMinute() {
    // Each second from one before now to sixty after is a candidate, 62 stamps in all. The
    // retrieval stamps its file with a second the test cannot know beforehand.
    std::vector<std::string> stamps;
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now - 1; t <= now + 60; ++t) {
        char text[32];
        // Same pattern as the file names checked below, in local time.
        std::strftime(text, sizeof text, "%Y_%m_%d_%H_%M_%S", std::localtime(&t));
        stamps.emplace_back(text);
    }
    return stamps;
}

class LogRetrieval : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the program directory at the temporary folder, which is where stamped files land
        // unless a folder is given.
        OverrideProgramDirectory(temp.path().string() + "/");
        rig.UsePort(1);  // the retrieval never asks the server
    }
    // Resets the override so later tests see the program's own directory again.
    void TearDown() override { OverrideProgramDirectory(""); }

    std::vector<fs::path> LogFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(temp.path())) {
            // Only names ending in "_log.bin" count. The trace file "log.bin" and subfolders such
            // as "chosen" are left out, and subfolders are not searched.
            if (entry.path().filename().string().ends_with("_log.bin")) files.push_back(entry.path());
        }
        return files;
    }

    test::CTempDir temp;
    WorkflowHarness rig;
};

TEST_F(LogRetrieval, WritesTheWholeLogIntoOneStampedFile) {
    std::vector<std::uint8_t> log(1000);
    // The bytes are i * 7 wrapped to eight bits (i = 37 gives 259, stored as 3), so a dropped or
    // misplaced piece changes the file.
    for (std::size_t i = 0; i < log.size(); ++i) log[i] = static_cast<std::uint8_t>(i * 7);
    // Taking 90 as the piece size, 1000 bytes come as twelve pieces, eleven of 90 and one of 10.
    // The thirteenth request below is the one that meets the end.
    rig.device.SetLog(log, 90);
    const LogOutcome outcome = rig.workflows->LogTask();

    const auto files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(files[0].filename().string(), std::regex(R"(\d{4}_\d{2}_\d{2}_\d{2}_\d{2}_\d{2}_log\.bin)")))
        << files[0];
    EXPECT_TRUE(outcome.Succeeded());
    EXPECT_TRUE(fs::equivalent(outcome.file, files[0])) << outcome.file;
    EXPECT_EQ(outcome.bytes, log.size());
    EXPECT_EQ(test::ReadFileBytes(files[0]), log);

    EXPECT_EQ(rig.dialog.Statuses(), (Texts{u"进入BIOS模式", u"获取日志成功."}));
    // The retrieval never moves the progress bar.
    EXPECT_TRUE(rig.dialog.Calls(Kind::SetProgress).empty());
    const auto calls = rig.dialog.Calls();
    // The controls are disabled first and enabled again last, so the whole retrieval runs with
    // them off.
    EXPECT_EQ(calls.front().kind, Kind::SetControlsEnabled);
    EXPECT_EQ(calls.front().value, 0);
    EXPECT_EQ(calls.back().kind, Kind::SetControlsEnabled);
    EXPECT_EQ(calls.back().value, 1);

    // BIOS mode, thirteen log requests (twelve pieces and the end), then the closing frame.
    const auto trace = DeviceTrace(rig.device);
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace.front(), "ctl 1A");
    EXPECT_EQ(CountFrames(rig.device, 0xDD), 13u);
    EXPECT_EQ(trace.back(), "ctl 00");
    // The interface is closed once the retrieval returns.
    EXPECT_FALSE(rig.device.IsOpen());
}

// A folder the caller chose takes the file; nothing goes beside the program.
TEST_F(LogRetrieval, WritesIntoTheFolderItIsGiven) {
    const fs::path folder = temp.path() / "chosen";
    fs::create_directory(folder);
    const std::vector<std::uint8_t> log = {1, 2, 3, 4, 5, 6, 7};
    rig.device.SetLog(log, 4);
    // A copy of the harness's context with only the log folder changed, used to build separate
    // workflows.
    WorkflowContext context = rig.workflows->Context();
    context.logDirectory = folder;
    const LogOutcome outcome = CUpdateWorkflows(context).LogTask();

    ASSERT_TRUE(outcome.Succeeded());
    // Nothing lands in the program directory when a folder is given.
    EXPECT_TRUE(LogFiles().empty());
    EXPECT_TRUE(fs::equivalent(outcome.file.parent_path(), folder)) << outcome.file;
    EXPECT_EQ(test::ReadFileBytes(outcome.file), log);
    EXPECT_EQ(outcome.bytes, log.size());
    EXPECT_EQ(rig.dialog.Status(), u"获取日志成功.");
}

TEST_F(LogRetrieval, PiecesThatEndOrAreDroppedEarly) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> pieces;
        std::uint8_t logStatus;
        bool fileExpected;
        std::vector<std::uint8_t> content;
    };
    const std::vector<Case> cases = {
        {"a one-byte piece is dropped, reading goes on", {{1, 2, 3}, {9}, {4, 5}}, 0, true, {1, 2, 3, 4, 5}},
        {"first reply refused", {{1, 2, 3}}, 1, false, {}},
        {"empty log", {}, 0, false, {}},
    };
    for (const Case& c : cases) {
        // All cases share the temporary folder, so files left by the case before are removed
        // first.
        for (const auto& file : LogFiles()) fs::remove(file);
        WorkflowHarness local;
        local.UsePort(1);
        local.device.Device().SetLogPieces(c.pieces);
        // A non-zero status on the log request (0xDD) refuses the first reply.
        if (c.logStatus != 0) local.device.SetCommandStatus(0xDD, c.logStatus);
        const LogOutcome outcome = CDeviceLogRetrieval(local.workflows->Context()).RetrieveDeviceLog();

        // Each case reports success, even with no file. A refused first reply and an empty log
        // both give zero bytes and an empty path.
        EXPECT_EQ(local.dialog.Status(), u"获取日志成功.") << c.name;
        EXPECT_TRUE(outcome.Succeeded()) << c.name;
        EXPECT_EQ(outcome.bytes, c.content.size()) << c.name;
        const auto files = LogFiles();
        ASSERT_EQ(files.size(), c.fileExpected ? 1u : 0u) << c.name;
        EXPECT_EQ(outcome.file.empty(), !c.fileExpected) << c.name;
        if (c.fileExpected) {
            EXPECT_EQ(test::ReadFileBytes(files[0]), c.content) << c.name;
        }
    }
}

TEST_F(LogRetrieval, ALogThatCannotBeSavedIsReadToItsEndAndReportedAsFailed) {
    struct Case {
        const char* name;
        // Spoils the file of one stamp.
        std::function<void(const fs::path& file, test::CUnwritableFiles& locked)> spoil;
        // The program directory is set to this subfolder. Each value ends in "/" because it is
        // used as a string.
        const char* subdirectory;  // where the program directory points
        int error;                 // traced; 0: the trace cannot be written either
    };
    const Case cases[] = {
        {"directory missing", [](const fs::path&, test::CUnwritableFiles&) {}, "missing/", 0},
#if defined(__linux__)
        {"disk full", [](const fs::path& file, test::CUnwritableFiles&) { fs::create_symlink("/dev/full", file); },
         "full/", ENOSPC},
#endif
        {"existing file not writable", [](const fs::path& file, test::CUnwritableFiles& locked) { locked.Add(file); },
         "readonly/", test::CUnwritableFiles::WriteError()},
    };
    std::vector<std::uint8_t> log(1000, 0x6B);
    // Each case has its own harness and its own set of locked files, all inside one temporary
    // folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = temp.path() / c.subdirectory;
        test::CUnwritableFiles locked;
        // The "directory missing" case creates nothing, so both the log file and the trace file
        // fail there.
        if (c.error != 0) {
            fs::create_directory(dir);
            // Every stamp of the next minute is spoiled, so whichever second the retrieval picks,
            // its file cannot be written.
            for (const std::string& stamp : StampsOfTheNextMinute()) c.spoil(dir / (stamp + "_log.bin"), locked);
        }
        OverrideProgramDirectory(dir.string());
        WorkflowHarness local;
        local.UsePort(1);
        local.device.SetLog(log, 90);
        const LogOutcome outcome = local.workflows->LogTask();

        // Saving fails, yet the requests go on to the end of the log.
        EXPECT_EQ(outcome.failure, LogFailure::PieceNotSaved);
        EXPECT_EQ(local.dialog.Statuses(), (Texts{u"进入BIOS模式", u"获取日志失败."}));
        // The whole log was asked for, as in a retrieval that saves it, and
        // the interface was let go as after one.
        EXPECT_EQ(CountFrames(local.device, 0xDD), 13u);
        EXPECT_EQ(DeviceTrace(local.device).back(), "ctl 00");
        EXPECT_FALSE(local.device.IsOpen());
        if (c.error != 0) {
            // The trace is written to "log.bin" in the same folder. It must name the write failure
            // with its error number exactly once.
            const auto trace = test::TraceTexts(dir / "log.bin");
            EXPECT_EQ(std::count(trace.begin(), trace.end(), "Log file write failed : " + std::to_string(c.error)), 1);
        }
    }
}

TEST_F(LogRetrieval, FailureTexts) {
    struct Case {
        const char* name;
        bool unplugged;
        bool biosRefused;
        LogFailure failure;
    };
    // An unplugged interface fails at Open, and a silent one fails when asked to switch into BIOS
    // mode. Either way no log request is sent.
    for (const Case& c : std::vector<Case>{{"no interface", true, false, LogFailure::DeviceNotFound},
                                           {"no BIOS mode", false, true, LogFailure::BiosModeRefused}}) {
        WorkflowHarness local;
        local.UsePort(1);
        local.device.SetLog({1, 2, 3, 4}, 2);
        if (c.unplugged) local.device.Unplug();
        // An interface that does not answer the switch into BIOS mode.
        if (c.biosRefused) local.device.SetSilent(true);
        // The clock is read before the task so that only this task's waiting is measured.
        const std::uint32_t before = local.clock.TickCount();
        const LogOutcome outcome = local.workflows->LogTask();

        EXPECT_EQ(outcome.failure, c.failure) << c.name;
        EXPECT_TRUE(outcome.file.empty()) << c.name;
        EXPECT_EQ(local.dialog.Statuses(), (Texts{u"进入BIOS模式", u"获取日志失败."})) << c.name;
        EXPECT_TRUE(LogFiles().empty()) << c.name;
        EXPECT_EQ(CountFrames(local.device, 0xDD), 0u) << c.name;
        EXPECT_FALSE(local.device.IsOpen()) << c.name;
        if (c.unplugged) {
            // Twenty seconds of Open, then the closing sequence's two.
            EXPECT_GE(local.clock.TickCount() - before, 60000u) << c.name;
        }
        // The last SetControlsEnabled call enables the controls again after the failure.
        EXPECT_EQ(local.dialog.Calls(Kind::SetControlsEnabled).back().value, 1) << c.name;
    }
}

}  // namespace
}  // namespace torvik::test
