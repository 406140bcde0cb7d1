// Appending to a file: what the trace and the device log rely on.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/FileAppend.h"
#include "tests/support/TestFiles.h"

namespace torvik::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FileAppendTest, CreatesThenAppendsWholeChunksInOrder) {
    test::CTempDir dir;
    const auto file = dir.path() / "out.bin";
    // A 1 MiB buffer, so one append may need several writes; the pattern i * 7, cut to a byte,
    // makes any dropped or reordered piece show up in the comparison.
    Bytes big(1 << 20);  // more than one write may take
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);

    // The first call creates the file; each later call must add after the bytes already there
    // rather than overwrite them.
    ASSERT_EQ(AppendToFile(file.string(), Bytes{1, 2, 3}), 0);
    ASSERT_EQ(AppendToFile(file.string(), big), 0);
    ASSERT_EQ(AppendToFile(file.string(), Bytes{0, 9}), 0);

    Bytes expected{1, 2, 3};
    expected.insert(expected.end(), big.begin(), big.end());
    expected.insert(expected.end(), {0, 9});
    EXPECT_EQ(test::ReadFileBytes(file), expected);
    // The created file must be writable by its owner and readable by others.
    const auto perms = std::filesystem::status(file).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
    EXPECT_NE(perms & std::filesystem::perms::others_read, std::filesystem::perms::none);
}

TEST(FileAppendTest, FailsWithoutTouchingAnythingWhereNoFileCanBeOpened) {
    test::CTempDir dir;
    const struct {
        const char* name;
        std::filesystem::path path;
    } cases[] = {
        {"missing directory", dir.path() / "missing" / "out.bin"},
        {"a directory", dir.path()},
    };
    // Each of these paths must make AppendToFile return nonzero.
    for (const auto& c : cases) {
        EXPECT_NE(AppendToFile(c.path.string(), Bytes{1, 2}), 0) << c.name;
    }
    // The failed append must not have created the missing parent directory.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(FileAppendTest, NoBytesCreateNoFile) {
    test::CTempDir dir;
    const auto file = dir.path() / "out.bin";
    // An empty append returns zero, yet leaves no file behind.
    EXPECT_EQ(AppendToFile(file.string(), {}), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace torvik::test
