// The file in which a build with root keys remembers the release-key lists it
// has verified, on each system: kept whole across replacements, and any text
// it did not write itself refused rather than read as nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "tests/support/TestFiles.h"
#include "workflows/KeyListMemory.h"

namespace torvik::test {
namespace {

// Two root key ids used throughout; their hex forms appear verbatim in the expected file texts
// below.
constexpr KeyId kRootA{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
constexpr KeyId kRootB{0xF4, 0x89, 0xDD, 0xA5, 0x70, 0x03, 0x9A, 0x20};

TEST(KeyListSequenceFile, ReplacesItsFileWholeAndReadsItBack) {
    const CTempDir folder;
    CKeyListSequenceFile memory([&] { return folder.path(); });
    const std::filesystem::path file = folder.path() / kKeyListSequenceFile;
    std::string why;
    // With no file in the folder yet, Recall gives an empty set rather than refusing.
    EXPECT_EQ(memory.Recall(why), KeyListSequences{});
    ASSERT_TRUE(memory.Remember({{kRootB, 7}, {kRootA, 5}}, why)) << why;
    // kRootA was passed second but its line comes first, so the written order does not follow the
    // order given. Each line is the id as sixteen upper-case hex digits, a space, the sequence and
    // a newline.
    EXPECT_EQ(ReadFileText(file), "0011223344556677 5\nF489DDA570039A20 7\n");
    ASSERT_TRUE(memory.Remember({{kRootA, 4294967295u}}, why)) << why;
    // The second Remember replaces the file whole: kRootB's line is gone rather than kept beside
    // the new one, and 4294967295, the largest 32-bit value, is written in full.
    EXPECT_EQ(ReadFileText(file), "0011223344556677 4294967295\n");
    EXPECT_EQ(memory.Recall(why), (KeyListSequences{{kRootA, 4294967295u}}));
    // Replacing the file leaves no ".new" file behind.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / (std::string(kKeyListSequenceFile) + ".new")));
}

struct TextCase {
    const char* name;
    const char* text;
    std::optional<KeyListSequences> recalled;  // nothing: refused as garbled
};
// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

// Only the empty text and lower-case hex are read. The rest are refused: a word or a sign for the
// number, 4294967296 (one past 32 bits), fifteen hex digits, a root twice, a last line without its
// newline, and a carriage return.
const TextCase kTexts[] = {
    {"Empty", "", KeyListSequences{}},
    {"LowerCaseHex", "f489dda570039a20 3\n", KeyListSequences{{kRootB, 3}}},
    {"NotANumber", "F489DDA570039A20 three\n", std::nullopt},
    {"Negative", "F489DDA570039A20 -3\n", std::nullopt},
    {"Beyond32Bits", "F489DDA570039A20 4294967296\n", std::nullopt},
    {"ShortKeyId", "F489DDA570039A2 3\n", std::nullopt},
    {"RootTwice", "F489DDA570039A20 3\nF489DDA570039A20 9\n", std::nullopt},
    {"LastLineCut", "F489DDA570039A20 3", std::nullopt},
    {"CarriageReturn", "F489DDA570039A20 3\r\n", std::nullopt},
};

class KeyListSequenceText : public ::testing::TestWithParam<TextCase> {};

TEST_P(KeyListSequenceText, IsReadOnlyWhenEveryLineIsARootAndItsSequence) {
    const TextCase& c = GetParam();
    const CTempDir folder;
    const std::filesystem::path file = folder.path() / kKeyListSequenceFile;
    // Written in binary so "\r\n" reaches the file unchanged.
    std::ofstream(file, std::ios::binary) << c.text;
    CKeyListSequenceFile memory([&] { return folder.path(); });
    std::string why;
    EXPECT_EQ(memory.Recall(why), c.recalled);
    if (!c.recalled) {
        EXPECT_NE(why.find(file.filename().string() + " garbled at line "), std::string::npos) << why;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, KeyListSequenceText, ::testing::ValuesIn(kTexts),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(KeyListSequenceFile, AFileItCannotReadIsRefusedAndAFolderItCannotWriteToSaysSo) {
    const CTempDir folder;
    // A folder with the file's name cannot be read as a file, so Recall refuses instead of
    // treating it as empty.
    std::filesystem::create_directory(folder.path() / kKeyListSequenceFile);
    CKeyListSequenceFile unreadable([&] { return folder.path(); });
    std::string why;
    EXPECT_EQ(unreadable.Recall(why), std::nullopt);
    EXPECT_NE(why.find(" unreadable"), std::string::npos) << why;

    const std::filesystem::path notAFolder = folder.path() / "home";
    // A plain file stands where the home folder should be. Recall still gives an empty set there,
    // but Remember cannot write into it.
    std::ofstream(notAFolder) << "";
    CKeyListSequenceFile unwritable([&] { return notAFolder; });
    EXPECT_EQ(unwritable.Recall(why), KeyListSequences{});
    // Cleared so the search below sees only Remember's reason.
    why.clear();
    EXPECT_FALSE(unwritable.Remember({{kRootA, 1}}, why));
    EXPECT_NE(why.find(kKeyListSequenceFile), std::string::npos) << why;
}

}  // namespace
}  // namespace torvik::test
