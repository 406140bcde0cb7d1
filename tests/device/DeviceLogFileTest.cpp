#include <gtest/gtest.h>

#include "platform/ProgramDirectory.h"
#include "tests/device/LinkFixture.h"

namespace torvik::test {
namespace {

using DeviceLogFileTest = LinkFixture;

TEST_F(DeviceLogFileTest, AppendsChunksOfTwoBytesOrMore) {
    AppendDeviceLog(Bytes({1, 2}), "a");
    AppendDeviceLog(Bytes({3}), "a");
    AppendDeviceLog({}, "a");
    AppendDeviceLog(Bytes({0x0D, 0x0A, 0x1A, 0}), "a");  // raw bytes, no translation
    EXPECT_EQ(FileBytes("a_log.bin"), Bytes({1, 2, 0x0D, 0x0A, 0x1A, 0}));
    AppendDeviceLog(Bytes({9}), "b");
    EXPECT_FALSE(FileExists("b_log.bin"));
}

TEST_F(DeviceLogFileTest, UnwritableDirectoryLosesTheChunkSilently) {
    OverrideProgramDirectory(directory + "missing/");
    AppendDeviceLog(Bytes({1, 2, 3}), "x");
    OverrideProgramDirectory(directory);
    EXPECT_FALSE(FileExists("missing/x_log.bin"));
    AppendDeviceLog(Bytes({4, 5}), "x");
    EXPECT_EQ(FileBytes("x_log.bin"), Bytes({4, 5}));
}

}  // namespace
}  // namespace torvik::test
