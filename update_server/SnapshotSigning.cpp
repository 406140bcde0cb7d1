/*
 * Gathers what a catalogue snapshot binds, builds the snapshot to be signed, and checks a loaded
 * repository against a signed one. Each version's security version and hardware versions come from
 * small text files beside it. The release notes enter as one SHA-256 digest, and the version lists
 * are copied as they are. ReadVersionBindings must succeed before DescribeCatalogue, because its
 * bindings become the snapshot's entries in firmware order. CheckCatalogue runs on a loaded
 * repository and reports every difference between its files and the signed snapshot; the expiry
 * helpers turn time into days and warnings.
 */
#include "update_server/SnapshotSigning.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <system_error>

#include "platform/Sha256.h"
#include "trust/SignedLists.h"
#include "wire/update/FirmwareManifest.h"

namespace torvik {
namespace {

// A size cap on the fact files, which hold a few short lines.
constexpr std::size_t kMaxFactFileBytes = 16 * 1024;

// The lines of a small text file, blank ones skipped, "\r\n" accepted;
// nothing when it is missing or too large.
std::optional<std::vector<std::string>> ReadLines(const std::filesystem::path& path) {
    // If is_regular_file fails it sets ec and returns false. file_size signals an error by
    // returning the largest value, which also exceeds the cap, so every failure ends in nullopt.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) > kMaxFactFileBytes || ec)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::string> lines;
    std::string line;
    // Trailing "\r", spaces and tabs are dropped, then leading spaces and tabs, so "  7\r" becomes
    // "7" and a blank line adds nothing.
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first != std::string::npos) lines.push_back(line.substr(first));
    }
    return lines;
}

bool Listed(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Each list is newest first: from its end to its front the security version
// never falls.
void CheckOrder(const std::vector<std::string>& list, const char* file, const FirmwareRepository& repository,
                const std::vector<VersionBinding>& bindings, std::vector<std::string>& problems) {
    // Finds a listed name's security version by position in the firmware; a name with no firmware
    // entry counts as 0.
    const auto security = [&](const std::string& name) {
        for (std::size_t i = 0; i < repository.firmware.size(); ++i)
            if (repository.firmware[i].name == name) return bindings[i].securityVersion;
        return std::uint32_t{0};
    };
    // Adjacent pairs only. With ["2.0", "1.5"] at security versions 3 and 4, 3 < 4 is reported;
    // equal versions pass.
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        const std::uint32_t newer = security(list[i]);
        const std::uint32_t older = security(list[i + 1]);
        if (newer < older)
            problems.push_back(std::string(file) + ": " + list[i] + " (security version " + std::to_string(newer) +
                               ") is listed above " + list[i + 1] + " (security version " + std::to_string(older) +
                               ")");
    }
}

}  // namespace

std::optional<std::vector<VersionBinding>> ReadVersionBindings(const std::filesystem::path& dir,
                                                               const FirmwareRepository& repository,
                                                               std::vector<std::string>& problems) {
    // Only problems added by this call count, so the caller may pass a vector that already holds
    // some.
    const std::size_t before = problems.size();
    const auto shared = ReadLines(dir / kHardwareVersionsFile);
    std::vector<VersionBinding> bindings;
    for (const FirmwareVersion& version : repository.firmware) {
        const std::filesystem::path folder = dir / "versions" / version.name;
        const std::string name = "version " + version.name + ": ";
        VersionBinding binding;
        binding.name = version.name;
        // A version is Release when versions.txt lists it, otherwise Internal.
        binding.channel =
            Listed(repository.versions, version.name) ? ReleaseChannel::Release : ReleaseChannel::Internal;

        const auto security = ReadLines(folder / kSecurityVersionFile);
        if (!security) {
            problems.push_back(name + "missing " + (folder / kSecurityVersionFile).string());
        } else {
            // Exactly one non-blank line is allowed; two lines give empty text and are refused.
            // "4294967296" fails as out of range for 32 bits.
            const std::string text = security->size() == 1 ? security->front() : std::string();
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), binding.securityVersion);
            if (text.empty() || ec != std::errc() || end != text.data() + text.size())
                problems.push_back(name + (folder / kSecurityVersionFile).string() +
                                   " is not one decimal number from 0 to 4294967295");
        }

        const auto own = ReadLines(folder / kHardwareVersionsFile);
        // A version's own file replaces the shared one rather than adding to it. An own file with
        // only blank lines is present but empty, so it is reported and the shared file is not
        // consulted.
        const auto& hardware = own ? own : shared;
        if (!hardware || hardware->empty()) {
            problems.push_back(name + "no hardware versions (neither " + (folder / kHardwareVersionsFile).string() +
                               " nor " + (dir / kHardwareVersionsFile).string() + " lists any)");
        } else {
            binding.hardwareVersions = *hardware;
            // Encodable applies the limits named in the message: the count of hardware versions,
            // the length of each, and no duplicates.
            if (!Encodable(binding))
                problems.push_back(name + "hardware versions: 1 to " + std::to_string(kMaxHardwareVersions) +
                                   ", each of 1 to " + std::to_string(kMaxShortTextBytes) + " bytes, none twice");
        }
        bindings.push_back(std::move(binding));
    }
    // Order is checked only once every binding was read; a missing security version would
    // otherwise count as 0 and add misleading order errors.
    if (problems.size() == before) {
        CheckOrder(repository.versions, "versions.txt", repository, bindings, problems);
        CheckOrder(repository.internalVersions, "internal-versions.txt", repository, bindings, problems);
    }
    // Nothing is returned whenever this call found a problem, so a caller never signs partial
    // bindings.
    if (problems.size() != before) return std::nullopt;
    return bindings;
}

// Hashes the info pieces in the order InfoPieces yields them; as written it always gives a digest.
std::optional<Digest> ReleaseNotesDigest(const FirmwareRepository& repository) {
    CSha256 hash;
    for (const auto piece : repository.InfoPieces()) hash.Update(piece);
    return hash.Finish();
}

std::optional<CatalogueSnapshot> DescribeCatalogue(const FirmwareRepository& repository,
                                                   const std::vector<VersionBinding>& bindings, const KeyId& keyId,
                                                   std::uint64_t notAfter) {
    const auto notes = ReleaseNotesDigest(repository);
    if (!notes) return std::nullopt;
    CatalogueSnapshot snapshot;
    snapshot.keyId = keyId;
    snapshot.notAfter = notAfter;
    snapshot.releaseNotes = *notes;
    snapshot.versions = repository.versions;
    snapshot.internalVersions = repository.internalVersions;
    // The entries keep firmware order, matching the manifests SignRepository wrote from the same
    // bindings.
    snapshot.entries = bindings;
    return snapshot;
}

std::vector<std::string> CheckCatalogue(const FirmwareRepository& repository, const FirmwareTrust& trust,
                                        std::int64_t now) {
    // No snapshot file gives this single problem and nothing else is checked.
    if (repository.catalogueSnapshot.empty())
        return {std::string("no catalogue snapshot (no ") + kCatalogueSnapshotFile + ")"};
    std::string mismatch;
    const auto snapshot = CheckCatalogueSnapshot(trust, repository.catalogueSnapshot, mismatch);
    if (!snapshot) return {"catalogue snapshot refused (" + mismatch + ")"};
    std::vector<std::string> problems;
    // Clamping a negative now to 0 before the unsigned comparison keeps it from wrapping. At now
    // == notAfter the snapshot still counts as valid.
    const std::int64_t days = DaysLeft(snapshot->notAfter, now);
    if (static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0)) > snapshot->notAfter)
        problems.push_back("catalogue snapshot expired " + std::to_string(-days) + " days ago (sign again)");
    if (snapshot->versions != repository.versions) problems.push_back("catalogue snapshot: another versions.txt");
    if (snapshot->internalVersions != repository.internalVersions)
        problems.push_back("catalogue snapshot: another internal-versions.txt");
    if (ReleaseNotesDigest(repository) != snapshot->releaseNotes)
        problems.push_back("catalogue snapshot: another info.txt");
    for (const FirmwareVersion& version : repository.firmware) {
        const VersionBinding* entry = snapshot->Find(version.name);
        const auto manifest = ParseSignedManifest(version.signedManifest);
        // Only manifests that parse as format 2 and have a snapshot entry are compared; the others
        // are left to the signature checks.
        if (entry && manifest && manifest->manifest.format == kManifestFormat2 && manifest->manifest.binding != *entry)
            problems.push_back("version " + version.name + ": its manifest and the catalogue snapshot disagree");
    }
    return problems;
}

std::string SnapshotExpiryWarning(std::int64_t daysLeft) {
    // More than kSnapshotWarningDays left gives the empty string, meaning no warning; 0 days left
    // reads "expires in 0 days".
    if (daysLeft > kSnapshotWarningDays) return {};
    if (daysLeft < 0)
        return "warning: the catalogue snapshot expired " + std::to_string(-daysLeft) +
               " days ago; signed tools offer nothing until it is signed again";
    return "warning: the catalogue snapshot expires in " + std::to_string(daysLeft) +
           " days; sign the repository again";
}

std::int64_t UtcNow() {
    // Whole seconds since the epoch on the system clock, the unit notAfter uses.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace torvik
