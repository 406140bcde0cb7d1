// A verified manifest judged against the signed catalogue and the interface:
// what it binds must be what the snapshot holds and what the interface is.
#include <gtest/gtest.h>

#include <string>

#include "trust/SignedCatalogue.h"

namespace torvik::test {
namespace {

// Every binding lists HW-A3 and HW1.0, so a target on HW-A3 fits any entry unless a case changes
// the list.
VersionBinding Binding(std::string name, ReleaseChannel channel, std::uint32_t security) {
    return {std::move(name), channel, security, {"HW-A3", "HW1.0"}};
}

// V2.12 is only in the internal list and is the one Internal-channel entry; each call builds a
// fresh snapshot, so cases cannot disturb one another.
CatalogueSnapshot Snapshot() {
    CatalogueSnapshot snapshot;
    snapshot.versions = {"V2.11", "V2.10", "V2.01", "V2.01-LTS"};
    snapshot.internalVersions = {"V2.12", "V2.11", "V2.10", "V2.01", "V2.01-LTS"};
    snapshot.entries = {Binding("V2.12", ReleaseChannel::Internal, 5), Binding("V2.11", ReleaseChannel::Release, 4),
                        Binding("V2.10", ReleaseChannel::Release, 3), Binding("V2.01", ReleaseChannel::Release, 1),
                        // Shares its 5-byte field with V2.01, at a higher security version.
                        Binding("V2.01-LTS", ReleaseChannel::Release, 6)};
    return snapshot;
}

// The version field and binding are copied from the snapshot entry of that name, so the manifest
// passes every binding check until a case alters it; the name must be in the snapshot for the
// dereference to hold.
FirmwareManifest Manifest(const std::string& name) {
    FirmwareManifest manifest;
    manifest.format = kManifestFormat2;
    manifest.version = VersionFieldOf(name);
    manifest.binding = *Snapshot().Find(name);
    return manifest;
}

// Each case starts from the matching manifest, applies its change, and expects one verdict
// together with the reason from the first check that fails, or an empty reason on acceptance.
TEST(ManifestJudgement, EachBindingIsCheckedInItsOrder) {
    const struct {
        const char* name;
        std::string version;
        void (*change)(FirmwareManifest&);
        const char* installed;
        bool internalList;
        std::uint32_t floor;
        ManifestVerdict verdict;
        std::string why;
    } cases[] = {
        {"Fits", "V2.10", nullptr, "V2.05", false, 0, ManifestVerdict::Accepted, ""},
        {"Format1", "V2.10", [](FirmwareManifest& m) { m.format = kManifestFormat; }, "V2.05", false, 0,
         ManifestVerdict::Refused, "manifest format 1"},
        {"OtherName", "V2.10-X", nullptr, "V2.05", false, 0, ManifestVerdict::Refused, "version name V2.10"},
        {"NotInTheSnapshot", "V2.10-X", [](FirmwareManifest& m) { m.binding.name = "V2.10-X"; }, "V2.05", false, 0,
         ManifestVerdict::Refused, "version not in the catalogue snapshot"},
        {"ChannelDiffers", "V2.10", [](FirmwareManifest& m) { m.binding.channel = ReleaseChannel::Internal; }, "V2.05",
         true, 0, ManifestVerdict::Refused, "channel differs from the catalogue snapshot"},
        {"SecurityDiffers", "V2.10", [](FirmwareManifest& m) { m.binding.securityVersion = 9; }, "V2.05", false, 0,
         ManifestVerdict::Refused, "security version differs from the catalogue snapshot"},
        {"HardwareDiffers", "V2.10", [](FirmwareManifest& m) { m.binding.hardwareVersions = {"HW-A3"}; }, "V2.05",
         false, 0, ManifestVerdict::Refused, "hardware versions differ from the catalogue snapshot"},
        {"InternalWithoutTheList", "V2.12", nullptr, "V2.05", false, 0, ManifestVerdict::Refused,
         "internal version without the internal-test list"},
        {"InternalWithTheList", "V2.12", nullptr, "V2.05", true, 0, ManifestVerdict::Accepted, ""},
        {"BelowTheFloor", "V2.10", nullptr, "V2.05", false, 4, ManifestVerdict::Refused,
         "security version 3 below the build's 4"},
        {"AtTheFloor", "V2.10", nullptr, "V2.05", false, 3, ManifestVerdict::Accepted, ""},
        {"Older", "V2.10", nullptr, "V2.11", false, 0, ManifestVerdict::Older,
         "security version 3 below the installed V2.11's 4"},
        {"Same", "V2.11", nullptr, "V2.11", false, 0, ManifestVerdict::Accepted, ""},
        {"InstalledFieldSharedTakesTheHighest", "V2.10", nullptr, "V2.01", false, 0, ManifestVerdict::Older,
         "security version 3 below the installed V2.01's 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the first five characters pick the manifest, so V2.10-X gets the V2.10 manifest
        // while the target names V2.10-X, which gives the version-name refusal.
        FirmwareManifest manifest = Manifest(c.version.substr(0, 5));
        if (c.change) c.change(manifest);
        // The target holds the full version name, whether the internal list applies, hardware
        // HW-A3 and the installed version's field.
        const InstallTarget target{c.version, c.internalList, "HW-A3", VersionFieldOf(c.installed)};
        std::string why;
        // V2.10 binds security version 3, so a floor of 4 refuses and 3 accepts. The installed
        // version is found by its five-byte field, and V2.01's field also matches V2.01-LTS, so
        // its 6 is taken.
        EXPECT_EQ(JudgeManifest(manifest, Snapshot(), target, c.floor, why), c.verdict);
        EXPECT_EQ(why, c.why);
    }
}

// HW-B9 is in no binding's list, so the refusal names the target's hardware instead of a snapshot
// difference.
TEST(ManifestJudgement, HardwareTheManifestDoesNotListIsRefused) {
    const InstallTarget target{"V2.10", false, "HW-B9", VersionFieldOf("V2.05")};
    std::string why;
    EXPECT_EQ(JudgeManifest(Manifest("V2.10"), Snapshot(), target, 0, why), ManifestVerdict::Refused);
    EXPECT_EQ(why, "hardware version HW-B9");
}

}  // namespace
}  // namespace torvik::test
