/*
 * Checks AppendDeviceLog, which appends a chunk of raw bytes to the file named by a stamp plus
 * "_log.bin" in the program directory and returns zero or the error that stopped the write. Chunks
 * shorter than two bytes are dropped without touching the file, so they never fail and never
 * create it. The failure cases spoil the directory or the file first, then point the program
 * directory back at the fixture's.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "device/DeviceLogFile.h"
#include "platform/ProgramDirectory.h"
#include "tests/device/LinkFixture.h"
#include "tests/support/UnwritableFiles.h"

namespace torvik::test {
namespace {

using DeviceLogFileTest = LinkFixture;

namespace fs = std::filesystem;

TEST_F(DeviceLogFileTest, AppendsChunksOfTwoBytesOrMore) {
    EXPECT_EQ(AppendDeviceLog(Bytes({1, 2}), "a"), 0);
    EXPECT_EQ(AppendDeviceLog(Bytes({3}), "a"), 0);  // dropped on purpose: no failure
    // An empty chunk is treated like a one-byte chunk: nothing is written and zero is returned.
    EXPECT_EQ(AppendDeviceLog({}, "a"), 0);
    EXPECT_EQ(AppendDeviceLog(Bytes({0x0D, 0x0A, 0x1A, 0}), "a"), 0);  // raw bytes, no translation
    EXPECT_EQ(FileBytes("a_log.bin"), Bytes({1, 2, 0x0D, 0x0A, 0x1A, 0}));
    EXPECT_EQ(AppendDeviceLog(Bytes({9}), "b"), 0);
    // Stamp "b" got only a dropped chunk, so its file was never created.
    EXPECT_FALSE(FileExists("b_log.bin"));
}

TEST_F(DeviceLogFileTest, AChunkTheFileCannotTakeIsReportedWithItsReason) {
    struct Case {
        const char* name;
        // Spoils the file of the stamp; gives the program directory to write into.
        std::function<std::string(const std::string& directory, const fs::path& file, CUnwritableFiles& locked)> spoil;
        int error;
    };
    const Case cases[] = {
        {"directory missing",
         [](const std::string& dir, const fs::path&, CUnwritableFiles&) { return dir + "missing/"; },
         MissingFolderError()},
#if defined(__linux__)
        {"disk full",
         [](const std::string& dir, const fs::path& file, CUnwritableFiles&) {
             // On Linux, /dev/full opens but fails every write with ENOSPC, so the file behind
             // this link opens but cannot take the chunk.
             fs::create_symlink("/dev/full", file);
             return dir;
         },
         ENOSPC},
#endif
        {"existing file not writable",
         [](const std::string& dir, const fs::path& file, CUnwritableFiles& locked) {
             locked.Add(file);
             return dir;
         },
         CUnwritableFiles::WriteError()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stamp = c.name;
        {
            CUnwritableFiles locked;
            // The spoil function sets up the failure and returns the directory to write into. For
            // the missing case this is a subfolder that is never created.
            OverrideProgramDirectory(c.spoil(directory, fs::path(directory) / (stamp + "_log.bin"), locked));
            EXPECT_EQ(AppendDeviceLog(Bytes({1, 2, 3}), stamp), c.error);
            // Even after a failure, a one-byte chunk returns zero because nothing is written.
            EXPECT_EQ(AppendDeviceLog(Bytes({4}), stamp), 0);  // nothing to write, nothing failed
        }
        // The directory is restored after the block has released its lock, so the next case and
        // the last append use the real directory.
        OverrideProgramDirectory(directory);
    }
    EXPECT_FALSE(FileExists("missing/directory missing_log.bin"));
    // The writer is fine again once the file can be written.
    EXPECT_EQ(AppendDeviceLog(Bytes({4, 5}), "x"), 0);
    EXPECT_EQ(FileBytes("x_log.bin"), Bytes({4, 5}));
}

}  // namespace
}  // namespace torvik::test
