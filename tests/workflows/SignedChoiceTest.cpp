// What a build with a firmware key offers and writes: only what a valid,
// current catalogue snapshot holds, only on hardware the manifest lists,
// never below the build's floor, and an older version than the installed one
// only when the user says so.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/workflows/SignedChoiceRig.h"
#include "tests/workflows/TestRepository.h"

namespace torvik::test {
namespace {

using Kind = DialogCall::Kind;
using Texts = std::vector<std::u16string>;
// Seconds in a day; each case moves the calendar laterDays times this.
constexpr std::int64_t kDay = 86400;

// The sample's lists, as its snapshot signs them.
const Texts kPublic{u"V2.11", u"V2.10", u"V2.05", u"V2.01"};
// The internal-test list is the public list with V2.12 in front.
const Texts kInternal{u"V2.12", u"V2.11", u"V2.10", u"V2.05", u"V2.01"};

// Runs once with the public list and once with the internal-test list, each on a fresh rig so
// nothing carries over between the two.
TEST(SignedCatalogue, OffersWhatTheSnapshotHoldsInItsOrder) {
    for (const bool internal : {false, true}) {
        CSignedChoiceRig rig;
        rig.Serve(LoadSignedSamples().vendor, TestFirmwareTrust());
        rig.dialog.SetInternalTest(internal);
        const CatalogueOutcome outcome = rig.workflows->CatalogueTask();
        EXPECT_TRUE(outcome.Succeeded());
        EXPECT_FALSE(outcome.refused);
        EXPECT_EQ(rig.dialog.Versions(), internal ? kInternal : kPublic);
        // The first offered version is the one selected.
        EXPECT_EQ(rig.dialog.Selected(), 0);
        EXPECT_EQ(outcome.versionInfo, rig.dialog.VersionInfo());
        EXPECT_TRUE(rig.TraceLines("Catalogue refused: ").empty());
    }
}

struct CatalogueCase {
    const char* name;
    CSignedChoiceRig::Tamper tamper;
    std::int64_t laterDays;  // the calendar moved on this far
    // The text expected right after "Catalogue refused: " in the single refusal line.
    std::string trace;
};
void PrintTo(const CatalogueCase& c, std::ostream* out) { *out << c.name; }

// Each tamper changes the answers of one request kind only: Reordered swaps the second and last
// records, Extended appends a version, NotesChanged and SnapshotSignatureChanged flip one bit, and
// SnapshotOfAnotherKey answers the same request from the stranger repository; Expired tampers with
// nothing and moves the calendar 91 days instead.
const CatalogueCase kCatalogueCases[] = {
    {"Reordered", OnKind(0x05, [](const ParsedRequest&, std::vector<Bytes>& r) { std::swap(r[1], r.back()); }), 0,
     "version list"},
    {"Extended", OnKind(0x05, [](const ParsedRequest&, std::vector<Bytes>& r) { r.push_back(Text("V2.12")); }), 0,
     "version list"},
    {"NotesChanged", OnKind(0x04, [](const ParsedRequest&, std::vector<Bytes>& r) { r[1][0] ^= 0x01; }), 0,
     "release notes"},
    {"Expired", {}, 91, "snapshot expired"},
    {"SnapshotMissing",
     OnKind(0x09, [](const ParsedRequest&, std::vector<Bytes>& r) { r = {Text("refused: no catalogue snapshot")}; }), 0,
     "no catalogue snapshot from the server"},
    {"SnapshotOfAnotherKey",
     OnKind(0x09, [](const ParsedRequest& request,
                     std::vector<Bytes>& r) { r = AnswerRequest(*LoadSignedSamples().stranger, request).records; }),
     0, "snapshot: key id"},
    {"SnapshotSignatureChanged",
     OnKind(0x09, [](const ParsedRequest&, std::vector<Bytes>& r) { r.back().back() ^= 0x01; }), 0,
     "snapshot: signature"},
};

class SignedCatalogueRefusal : public ::testing::TestWithParam<CatalogueCase> {};

TEST_P(SignedCatalogueRefusal, OffersNothingAndSaysWhy) {
    const CatalogueCase& c = GetParam();
    CSignedChoiceRig rig;
    // The calendar is moved before Serve builds the workflows, and a laterDays of zero leaves it
    // where it was.
    rig.calendar.Advance(c.laterDays * kDay);
    rig.Serve(LoadSignedSamples().vendor, TestFirmwareTrust(), c.tamper);
    const CatalogueOutcome outcome = rig.workflows->CatalogueTask();

    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_TRUE(outcome.refused);
    EXPECT_TRUE(rig.dialog.Versions().empty());
    // No AppendVersion call may have happened at all, not merely a list emptied afterwards.
    EXPECT_TRUE(rig.dialog.Calls(Kind::AppendVersion).empty());
    EXPECT_EQ(rig.dialog.VersionInfo(), u"版本信息校验失败.");
    const auto lines = rig.TraceLines("Catalogue refused: ");
    // Exactly one refusal line, so a refusal is neither silent nor logged twice.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Catalogue refused: " + c.trace)) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Tampered, SignedCatalogueRefusal, ::testing::ValuesIn(kCatalogueCases),
                         [](const auto& test) { return std::string(test.param.name); });

struct ChoiceCase {
    const char* name;
    const char* installed;                // the interface's firmware
    // Rows with a value make the simulated interface report it.
    std::optional<std::string> hardware;  // nothing: QueryInfo(2) refused
    const char16_t* version;
    bool internalList;
    bool allowOlder;
    std::uint32_t floor;     // the build's lowest security version
    std::int64_t laterDays;  // the calendar moved on this far
    std::string trace;       // empty: written
};
void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

// Only the two rows installing V2.11 pick a version below the installed one's security version and
// reach the allowOlder question; BelowTheFloorEvenWhenOlderIsAllowed answers yes to it but is
// never asked, since V1.00 is installed, and the floor of 4 still refuses it.
const ChoiceCase kChoices[] = {
    {"Newer", "V2.05", "HW-A3", u"V2.10", false, false, 0, 0, ""},
    {"OlderRefused", "V2.11", "HW-A3", u"V2.01", false, false, 0, 0,
     "security version 1 below the installed V2.11's 4"},
    {"OlderAllowed", "V2.11", "HW-A3", u"V2.01", false, true, 0, 0, ""},
    {"InternalWithoutTheList", "V2.05", "HW-A3", u"V2.12", false, false, 0, 0,
     "internal version without the internal-test list"},
    {"InternalWithTheList", "V2.05", "HW1.0", u"V2.12", true, false, 0, 0, ""},
    {"OtherHardware", "V2.05", "HW-B9", u"V2.10", false, false, 0, 0, "hardware version HW-B9"},
    {"HardwareUnread", "V2.05", std::nullopt, u"V2.10", false, false, 0, 0, "hardware version unread"},
    {"LongerNameThanTheManifest", "V2.05", "HW-A3", u"V2.10-2027-SECURITY-RELEASE", false, false, 0, 0,
     "version name V2.10"},
    {"BelowTheFloorEvenWhenOlderIsAllowed", "V1.00", "HW-A3", u"V2.10", false, true, 4, 0,
     "security version 3 below the build's 4"},
    {"SnapshotExpired", "V2.05", "HW-A3", u"V2.10", false, false, 0, 91, "snapshot expired"},
};

class SignedChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(SignedChoice, WritesOnlyWhatItMay) {
    const ChoiceCase& c = GetParam();
    CSignedChoiceRig rig;
    rig.device.SetFirmwareVersion(c.installed);
    rig.device.SetHardwareVersion(c.hardware);
    rig.calendar.Advance(c.laterDays * kDay);
    FirmwareTrust trust = TestFirmwareTrust();
    // Only the floor is changed; the key stays the test vendor key.
    trust.minSecurityVersion = c.floor;
    int asked = 0;
    rig.Serve(LoadSignedSamples().vendor, trust, {}, [&](const DeviceInfo& device, const std::u16string& version) {
        ++asked;
        // Every installed string in the table is five characters, so this compares the whole
        // installed version.
        EXPECT_EQ(device.firmware, std::u16string(c.installed, c.installed + 5));
        EXPECT_EQ(version, c.version);
        return c.allowOlder;
    });
    const UpdateOutcome outcome = rig.UpdateTo(c.version, c.internalList);

    if (c.trace.empty()) {
        EXPECT_TRUE(outcome.Succeeded());
        // A written update has three programming runs.
        EXPECT_EQ(rig.device.ProgramRuns().size(), 3u);  // all three parts
        EXPECT_TRUE(rig.TraceLines("Firmware refused: ").empty());
        // OlderAllowed is the only written row whose answer is yes, and it alone leaves one
        // allowed-older trace line.
        EXPECT_EQ(rig.TraceLines("Firmware older than installed, allowed: ").size(), c.allowOlder ? 1u : 0u);
    } else {
        EXPECT_EQ(outcome.failure, UpdateFailure::FirmwareRefused);
        rig.ExpectNothingWritten(c.installed);
        rig.ExpectRefused(c.trace);
    }
    // Only a version below the installed one's security version is asked about.
    EXPECT_EQ(asked, std::string(c.installed) == "V2.11" ? 1 : 0);
}

// Each instance is named after its case's name.
INSTANTIATE_TEST_SUITE_P(Choices, SignedChoice, ::testing::ValuesIn(kChoices),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace torvik::test
