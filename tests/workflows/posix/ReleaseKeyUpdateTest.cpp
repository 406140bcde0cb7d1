// A build with only a root key: it takes manifests and snapshots from the
// release keys the root's list names while they are usable, and refuses a
// revoked or expired key, a list the root did not sign, no list, and a list
// older than one it has verified before.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/workflows/SignedChoiceRig.h"
#include "update_server/KeyListCommands.h"
#include "update_server/SampleRepository.h"
#include "update_server/SigningCommands.h"
#include "update_server/SnapshotSigning.h"

namespace torvik::test {
namespace {

constexpr std::int64_t kDay = 86400;
const std::filesystem::path kKeys = TORVIK_TEST_KEYS;

// Listed: the vendor key added (sequence 1); Revoked: then revoked (2);
// ListedAgain: then another key added (2).
enum class KeyStep { None, Listed, Revoked, ShortLived, ListedByAStranger, ListedAgain };

// The sample signed by the test vendor key, with a release-key list as
// `step` leaves it.
std::shared_ptr<const FirmwareRepository> Repository(KeyStep step) {
    const CTempDir dir;
    std::ostringstream out, err;
    if (!CreateSampleRepository(dir.path())) throw std::runtime_error("no sample");
    const char* root = step == KeyStep::ListedByAStranger ? "stranger-private.pem" : "root-private.pem";
    if (step != KeyStep::None && RunKeysAdd(kKeys / root, kKeys / "vendor-public.pem",
                                            step == KeyStep::ShortLived ? 1 : 365, dir.path(), out, err) != 0)
        throw std::runtime_error(err.str());
    if (step == KeyStep::Revoked && RunKeysRevoke(kKeys / root, "616C547739D8335A", dir.path(), out, err) != 0)
        throw std::runtime_error(err.str());
    if (step == KeyStep::ListedAgain &&
        RunKeysAdd(kKeys / root, kKeys / "stranger-public.pem", 365, dir.path(), out, err) != 0)
        throw std::runtime_error(err.str());
    std::string error;
    const auto key = CFirmwareSigningKey::Load(kKeys / "vendor-private.pem", &error);
    if (!key) throw std::runtime_error(error);
    const auto notAfter = static_cast<std::uint64_t>(UtcNow() + 90 * kDay);
    if (!SignRepository(dir.path(), *key, notAfter).empty()) throw std::runtime_error("not signed");
    auto repository = FirmwareRepository::Load(dir.path(), &error);
    if (!repository) throw std::runtime_error(error);
    return std::make_shared<const FirmwareRepository>(std::move(*repository));
}

struct KeyCase {
    const char* name;
    KeyStep step;
    std::int64_t laterDays;  // the calendar moved on this far
    std::string trace;       // empty: written
};
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

const KeyCase kKeyCases[] = {
    {"Listed", KeyStep::Listed, 0, ""},
    {"Revoked", KeyStep::Revoked, 0, "snapshot: key id 616C547739D8335A revoked"},
    {"Expired", KeyStep::ShortLived, 2, "snapshot: key id 616C547739D8335A expired"},
    {"ListSignedByAnotherRoot", KeyStep::ListedByAStranger, 0, "key list: root key id"},
    {"NoList", KeyStep::None, 0, "no release-key list from the server"},
};

class ReleaseKeyUpdate : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ReleaseKeyUpdate, TakesOnlyUsableListedKeys) {
    const KeyCase& c = GetParam();
    CSignedChoiceRig rig;
    rig.device.SetFirmwareVersion("V2.05");
    rig.calendar.Advance(c.laterDays * kDay);
    FirmwareTrust trust;
    trust.roots = TestRootKeys().keys;
    ASSERT_TRUE(trust.Signed());
    rig.Serve(Repository(c.step), trust);
    const UpdateOutcome outcome = rig.UpdateTo(u"V2.10", false);

    if (c.trace.empty()) {
        EXPECT_TRUE(outcome.Succeeded());
        EXPECT_EQ(rig.device.FirmwareVersion(), "V2.10");
    } else {
        EXPECT_EQ(outcome.failure, UpdateFailure::FirmwareRefused);
        rig.ExpectNothingWritten("V2.05");
        rig.ExpectRefused(c.trace);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, ReleaseKeyUpdate, ::testing::ValuesIn(kKeyCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Key-list sequences as the tool keeps them, and the root's line.
constexpr char kRoot[] = "F489DDA570039A20 ";
std::string Line(const char* root, int sequence) { return root + std::to_string(sequence) + "\n"; }

void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// A replayed list, signed by the root before a key was revoked and still
// unexpired, does not bring the key back once the newer list was seen.
TEST(KeyListRollback, AnOlderListIsRefusedOnceANewerOneVerified) {
    const CTempDir state;
    CKeyListSequenceFile memory([&] { return state.path(); });
    {
        CSignedChoiceRig rig;
        rig.keyLists = &memory;
        rig.device.SetFirmwareVersion("V2.05");
        rig.Serve(Repository(KeyStep::Revoked), FirmwareTrust{.roots = TestRootKeys().keys});
        EXPECT_EQ(rig.UpdateTo(u"V2.10", false).failure, UpdateFailure::FirmwareRefused);
        rig.ExpectRefused("snapshot: key id 616C547739D8335A revoked");
    }
    EXPECT_EQ(ReadFileText(state.path() / kKeyListSequenceFile), Line(kRoot, 2));

    CSignedChoiceRig rig;
    rig.keyLists = &memory;
    rig.device.SetFirmwareVersion("V2.05");
    rig.Serve(Repository(KeyStep::Listed), FirmwareTrust{.roots = TestRootKeys().keys});
    EXPECT_EQ(rig.UpdateTo(u"V2.10", false).failure, UpdateFailure::FirmwareRefused);
    rig.ExpectNothingWritten("V2.05");
    rig.ExpectRefused("key list: sequence 1 below 2 already verified");
    EXPECT_EQ(ReadFileText(state.path() / kKeyListSequenceFile), Line(kRoot, 2));
}

enum class StateFile { None, Text, FolderInItsPlace, FolderIsAFile };

struct SequenceCase {
    const char* name;
    StateFile file;
    std::string before;   // the file's text with StateFile::Text
    std::string after;    // the file's text once done
    std::string refused;  // the refusal's why, after the file's path; empty: written
};
void PrintTo(const SequenceCase& c, std::ostream* out) { *out << c.name; }

// The list served has sequence 2.
const SequenceCase kSequenceCases[] = {
    {"NothingRemembered", StateFile::None, "", Line(kRoot, 2), ""},
    {"NewerThanRemembered", StateFile::Text, Line(kRoot, 1), Line(kRoot, 2), ""},
    {"EqualToRemembered", StateFile::Text, Line(kRoot, 2), Line(kRoot, 2), ""},
    {"OtherRootsKept", StateFile::Text, Line("0011223344556677 ", 9), Line("0011223344556677 ", 9) + Line(kRoot, 2),
     ""},
    {"OlderThanRemembered", StateFile::Text, Line(kRoot, 3), Line(kRoot, 3),
     "key list: sequence 2 below 3 already verified"},
    {"Garbled", StateFile::Text, "F489DDA570039A20 two\n", "F489DDA570039A20 two\n", " garbled at line 1"},
    {"CutShort", StateFile::Text, "F489DDA570039A20 2", "F489DDA570039A20 2", " garbled at line 1"},
    {"Unreadable", StateFile::FolderInItsPlace, "", "", " unreadable"},
    {"Unwritable", StateFile::FolderIsAFile, "", "", ""},
};

class KeyListSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(KeyListSequence, OnlyAListAsNewAsTheRememberedOneIsTaken) {
    const SequenceCase& c = GetParam();
    const CTempDir state;
    const std::filesystem::path file = state.path() / kKeyListSequenceFile;
    std::filesystem::path folder = state.path();
    if (c.file == StateFile::Text) WriteText(file, c.before);
    if (c.file == StateFile::FolderInItsPlace) std::filesystem::create_directory(file);
    if (c.file == StateFile::FolderIsAFile) {
        folder = state.path() / "home";
        WriteText(folder, "");
    }
    CKeyListSequenceFile memory([&] { return folder; });
    // The file's path as the trace names it.
    const std::string named = c.file == StateFile::Text || c.file == StateFile::FolderInItsPlace
                                  ? "key-list sequence file " + file.string()
                                  : "";
    const std::string why = c.refused.starts_with(" ") ? named + c.refused : c.refused;

    CSignedChoiceRig rig;
    rig.keyLists = &memory;
    rig.device.SetFirmwareVersion("V2.05");
    rig.Serve(Repository(KeyStep::ListedAgain), FirmwareTrust{.roots = TestRootKeys().keys});
    const CatalogueOutcome catalogue = rig.workflows->CatalogueTask();
    const std::vector<std::u16string> offered = rig.dialog.Versions();
    const UpdateOutcome outcome = rig.UpdateTo(u"V2.10", false);

    if (c.refused.empty()) {
        EXPECT_TRUE(catalogue.Succeeded());
        EXPECT_FALSE(offered.empty());
        EXPECT_TRUE(outcome.Succeeded());
        EXPECT_EQ(rig.device.FirmwareVersion(), "V2.10");
        EXPECT_TRUE(rig.TraceLines("Catalogue refused: ").empty());
    } else {
        EXPECT_TRUE(catalogue.refused);
        EXPECT_TRUE(offered.empty());
        EXPECT_EQ(rig.dialog.VersionInfo(), u"版本信息校验失败.");
        EXPECT_EQ(rig.TraceLines("Catalogue refused: "), std::vector<std::string>{"Catalogue refused: " + why});
        EXPECT_EQ(outcome.failure, UpdateFailure::FirmwareRefused);
        rig.ExpectNothingWritten("V2.05");
        rig.ExpectRefused(why);
    }
    // Traced each time the list is verified (the catalogue, then the update).
    EXPECT_EQ(rig.TraceLines("Key-list sequence not saved: ").size(), c.file == StateFile::FolderIsAFile ? 2u : 0u);
    if (c.file == StateFile::Text || c.file == StateFile::None) {
        EXPECT_EQ(ReadFileText(file), c.after);
    }
}

INSTANTIATE_TEST_SUITE_P(Remembered, KeyListSequence, ::testing::ValuesIn(kSequenceCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace torvik::test
