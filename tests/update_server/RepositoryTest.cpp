/*
 * Tests that build a sample firmware repository in a temporary directory, load it with
 * FirmwareRepository::Load, and check what the server derives from it. Load either returns a
 * repository or fails and fills an error string, and several cases break one file to see which
 * message comes back. Other tests check how the info text is cut into records, how an empty text
 * is answered, and how serials and version names are matched. The codepage test changes a wire
 * codepage setting before building and loading, and clears it before any assertion can end the
 * test early.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/Codepage.h"
#include "tests/support/TraceCapture.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/ReplyBuilder.h"
#include "update_server/SampleRepository.h"
#include "wire/update/RequestPacket.h"

namespace torvik::test {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& p, const std::string& text) {
    // Binary mode writes "\r\n" without newline translation, and trunc replaces the whole file
    // rather than keeping bytes from the sample.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// A tool reads the sample's release notes in the code page it was built
// with; the server cuts them between characters of the one codepage.txt names.
TEST(SampleRepository, ReleaseNotesInTheCodePageOfTheTools) {
    const struct {
        const char* name;
        WireCodepage codepage;
        bool chinese;
        std::optional<TextCodepage> declared;  // by codepage.txt
    } cases[] = {
        {"UTF-8", {65001, "UTF-8"}, true, std::nullopt},
        {"GBK", {936, "CP936"}, true, TextCodepage::Gbk},
        {"Western, without Chinese", {1252, "CP1252"}, false, std::nullopt},
    };
    // Each case builds its own sample under the case's codepage, because the sample's notes come
    // out differently per codepage.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OverrideWireCodepage(c.codepage);
        test::CTempDir dir;
        const bool written = CreateSampleRepository(dir.path());
        std::string error;
        const auto repo = FirmwareRepository::Load(dir.path(), &error);
        // The notes are decoded while the override is still set, so AnsiToWide reads them in the
        // case's codepage; a failed load gives an empty string so the reset below still runs.
        const std::u16string notes = AnsiToWide(repo ? std::string(repo->info.begin(), repo->info.end()) : "");
        OverrideWireCodepage(std::nullopt);
        ASSERT_TRUE(written);
        ASSERT_TRUE(repo) << error;
        // Only the GBK case declares its codepage in codepage.txt; without that file the
        // repository falls back to Utf8.
        EXPECT_EQ(fs::exists(dir.path() / "codepage.txt"), c.declared.has_value());
        EXPECT_EQ(repo->codepage, c.declared.value_or(TextCodepage::Utf8));
        EXPECT_GT(repo->InfoRecords().size(), 1u);
        EXPECT_EQ(notes.find(u'?'), std::u16string::npos);
        // rfind with position 0 tests whether the notes start with this line.
        EXPECT_EQ(notes.rfind(u"最新版本：V2.11\r\n", 0) == 0, c.chinese);
        if (!c.chinese) {
            // With the Western codepage, every byte of the notes must be below 0x80.
            for (std::uint8_t b : repo->info) ASSERT_LT(b, 0x80) << "not ASCII";
        }
    }
}

TEST(SampleRepository, HasTheShapeTheUpdateNeedsAndIsDeterministic) {
    test::CTempDir a, b;
    ASSERT_TRUE(CreateSampleRepository(a.path()));
    ASSERT_TRUE(CreateSampleRepository(b.path()));
    // Each regular file under a must match the file at the same relative path under b, byte for
    // byte.
    for (const auto& entry : fs::recursive_directory_iterator(a.path())) {
        if (!entry.is_regular_file()) continue;
        const fs::path rel = fs::relative(entry.path(), a.path());
        EXPECT_EQ(test::ReadFileBytes(entry.path()), test::ReadFileBytes(b.path() / rel)) << rel;
    }
    std::string error;
    const auto repo = FirmwareRepository::Load(a.path(), &error);
    ASSERT_TRUE(repo) << error;
    EXPECT_GE(repo->versions.size(), 2u);
    EXPECT_GT(repo->internalVersions.size(), repo->versions.size());
    EXPECT_GT(repo->InfoRecords().size(), 1u);
    bool bothRecordZeroKinds[2] = {false, false};
    for (const auto& v : repo->firmware) {
        SCOPED_TRACE(v.name);
        EXPECT_GT(v.partOne.size(), 1048576u);
        // Part one must not be a whole number of MiB: 1.5 MiB passes, 2 MiB fails.
        EXPECT_NE(v.partOne.size() % 1048576, 0u);
        EXPECT_GE(v.partTwoRecords.size(), 100u);
        EXPECT_FALSE(v.parameterBlock.empty());
        EXPECT_LE(v.parameterBlock.size(), 32u);
        EXPECT_FALSE(v.parameterRecords.empty());
        // The sample must contain firmware of both kinds that ToolWritesVersion tells apart.
        bothRecordZeroKinds[v.ToolWritesVersion() ? 1 : 0] = true;
    }
    EXPECT_TRUE(bothRecordZeroKinds[0] && bothRecordZeroKinds[1]);
}

// Each case starts from a valid sample, breaks one file, and expects Load to fail with an error
// naming the given text. "V2.100" is six characters, while names like "V2.10" are five.
TEST(FirmwareRepositoryLoad, RefusesBrokenRepositories) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> breakIt;
        const char* says;
    } cases[] = {
        {"no info", [](const fs::path& d) { fs::remove(d / "info.txt"); }, "info.txt"},
        {"listed version missing", [](const fs::path& d) { Write(d / "versions.txt", "V2.10\nV3.00\n"); }, "V3.00"},
        {"name too long", [](const fs::path& d) { Write(d / "versions.txt", "V2.100\n"); }, "bad name"},
        {"name with a slash", [](const fs::path& d) { Write(d / "internal-versions.txt", "../x\n"); }, "bad name"},
        {"listed twice", [](const fs::path& d) { Write(d / "versions.txt", "V2.10\nV2.10\n"); }, "twice"},
        {"parameter block of 33 bytes",
         [](const fs::path& d) { Write(d / "versions" / "V2.10" / "parameter-block.bin", std::string(33, 'p')); },
         "parameter-block.bin"},
        {"empty part one", [](const fs::path& d) { Write(d / "versions" / "V2.11" / "part1.bin", ""); }, "empty"},
        {"part two too big for one reply",
         [](const fs::path& d) { Write(d / "versions" / "V2.12" / "part2.bin", std::string(12000 * 1024, 'x')); },
         "do not fit"},
        {"record 0 too long",
         [](const fs::path& d) { Write(d / "versions" / "V2.10" / "record0.bin", std::string(1101, 'r')); },
         "record0.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::CTempDir dir;
        ASSERT_TRUE(CreateSampleRepository(dir.path()));
        c.breakIt(dir.path());
        std::string error;
        EXPECT_FALSE(FirmwareRepository::Load(dir.path(), &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(FirmwareRepository, InfoRecordsCutAtLineEndsAndNeverInsideACharacter) {
    FirmwareRepository repo;
    std::string text = "short line\r\n";
    // 700 three-byte characters make 2100 bytes on one line, more than one 1024-byte record, so
    // the cut must land between characters.
    for (int i = 0; i < 700; ++i) text += "\xE7\x89\x88";  // one long line of 3-byte characters
    text += "\r\n" + std::string(3000, 'a');               // and a long ASCII run without a break
    repo.info.assign(text.begin(), text.end());
    const auto records = repo.InfoRecords();
    Bytes joined;
    for (const auto& r : records) {
        ASSERT_FALSE(r.empty());
        EXPECT_LE(r.size(), 1024u);
        // A byte whose top two bits are 10 is a UTF-8 continuation byte, so a record must not
        // start with one.
        EXPECT_NE(r.front() & 0xC0, 0x80) << "record starts inside a character";
        joined.insert(joined.end(), r.begin(), r.end());
    }
    EXPECT_EQ(joined, repo.info);
    // The first record is exactly "short line\r\n" (12 bytes): a line end is a cut point even
    // though more would fit.
    EXPECT_EQ(records.front(), Bytes(text.begin(), text.begin() + 12));
}

// The tool fetches the version list only after an information reply of two
// records or more, so an empty text must still come as one (empty) record.
TEST(FirmwareRepository, EmptyInfoTextStillAnswersWithATextRecord) {
    FirmwareRepository repo;
    repo.versions = {"V1"};
    ParsedRequest request;
    // A three-byte request code followed by three two-byte fields.
    request.fields = {{0x0B, 0x01, 0x04}, {'P', 0}, {0x31, 0}, {'c', 'h'}};
    const Answer answer = AnswerRequest(repo, request);
    ASSERT_TRUE(answer.ok);
    // The second record is the text record, empty here because repo.info is.
    ASSERT_EQ(answer.records.size(), 2u);
    EXPECT_TRUE(answer.records[1].empty());
}

TEST(FirmwareRepository, ServesOnlyListedSerialsWhenAListExists) {
    test::CTempDir dir;
    ASSERT_TRUE(CreateSampleRepository(dir.path()));
    // The file mixes "\r\n" and "\n" line ends, and both must be parsed.
    Write(dir.path() / "serials.txt", "TV00000042\r\nTV1\n");
    const auto repo = FirmwareRepository::Load(dir.path());
    ASSERT_TRUE(repo);
    EXPECT_TRUE(repo->ServesSerial(std::string("TV00000042", 10)));
    // Serials are 10-byte fields, and a shorter listed serial matches when the rest of the field
    // is NUL padding.
    EXPECT_TRUE(repo->ServesSerial(std::string("TV1\0\0\0\0\0\0\0", 10)));
    EXPECT_FALSE(repo->ServesSerial(std::string("TV2\0\0\0\0\0\0\0", 10)));
    EXPECT_FALSE(repo->ServesSerial(std::string(10, '\0')));
    EXPECT_NE(repo->Find(std::string("V2.10", 5)), nullptr);
    // Names are compared over all five bytes, so "V2.1" padded with a NUL does not resolve to
    // V2.10's entry.
    EXPECT_NE(repo->Find(std::string("V2.1\0", 5)), repo->Find(std::string("V2.10", 5)));
}

}  // namespace
}  // namespace torvik::test
