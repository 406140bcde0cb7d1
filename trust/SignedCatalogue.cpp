/*
 * Decides what a build may offer and install from the update catalogue. TrustAt folds a
 * root-signed release-key list into the build's trust at a given time. CheckCurrentSnapshot
 * verifies a catalogue snapshot with a trust such as that one and rejects it once past its
 * not-after time. The snapshot it returns then feeds CatalogueAgrees, which compares the replies'
 * release notes and version list with it, and JudgeManifest, which rates a verified manifest
 * against it and the install target. Every refusal, and an Older verdict, writes a short reason
 * into `why`.
 */
#include "trust/SignedCatalogue.h"

#include <algorithm>

#include "platform/Sha256.h"
#include "trust/SignedLists.h"

namespace torvik {

std::optional<FirmwareTrust> TrustAt(const FirmwareTrust& build, std::span<const std::uint8_t> signedKeyList,
                                     std::int64_t now, std::string& why) {
    // Without roots no key list can be verified, so the build's trust is returned as it is and the
    // list bytes are never parsed.
    if (build.roots.empty()) return build;
    // The list's root signature is checked against a trust built from the build's roots only.
    const FirmwareTrust roots{build.roots};
    std::string mismatch;
    const auto list = CheckReleaseKeyList(roots, signedKeyList, mismatch);
    if (!list) {
        why = "key list: " + mismatch;
        return std::nullopt;
    }
    FirmwareTrust trust;
    trust.roots = build.roots;
    trust.minSecurityVersion = build.minSecurityVersion;
    // Each listed key goes either into keys or into withheld; "revoked" wins when a key is both
    // revoked and unusable, and any other unusable key is labelled "expired".
    for (const ReleaseKey& key : list->keys) {
        if (key.UsableAt(now)) {
            trust.keys.push_back({key.id, key.point});
        } else {
            trust.withheld.push_back({key.id, key.revoked ? "revoked" : "expired"});
        }
    }
    // The build's own keys, unless the list withdraws them.
    for (const TrustedKey& key : build.keys) {
        // A build key is dropped when the list withholds its id, and the Find check keeps a key
        // the list already supplied from appearing twice, so the list's entry wins.
        const bool withheld = std::any_of(trust.withheld.begin(), trust.withheld.end(),
                                          [&](const WithheldKey& w) { return w.id == key.id; });
        if (!withheld && trust.Find(key.id) == nullptr) trust.keys.push_back(key);
    }
    return trust;
}

std::optional<CatalogueSnapshot> CheckCurrentSnapshot(const FirmwareTrust& trust, std::span<const std::uint8_t> bytes,
                                                      std::int64_t now, std::string& why) {
    std::string mismatch;
    auto snapshot = CheckCatalogueSnapshot(trust, bytes, mismatch);
    if (!snapshot) {
        why = "snapshot: " + mismatch;
        return std::nullopt;
    }
    // A negative clock cannot be compared as unsigned, so it counts as expired; a snapshot is
    // still current at exactly notAfter. With notAfter 1000, now 1000 passes and 1001 fails.
    if (now < 0 || static_cast<std::uint64_t>(now) > snapshot->notAfter) {
        why = "snapshot expired";
        return std::nullopt;
    }
    return snapshot;
}

bool CatalogueAgrees(const CatalogueSnapshot& snapshot, std::span<const std::string> infoPieces,
                     std::span<const std::string> versions, bool internal, std::string& why) {
    // The pieces are hashed as one stream in their given order: splitting the same text at other
    // places gives the same digest, but reordering the pieces does not.
    CSha256 hash;
    for (const std::string& piece : infoPieces) {
        hash.Update(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
    }
    // An empty Finish result means the platform could not hash, and it is refused like a wrong
    // digest.
    const std::optional<Digest> notes = hash.Finish();
    if (!notes || *notes != snapshot.releaseNotes) {
        why = "release notes";
        return false;
    }
    const std::vector<std::string>& signedList = internal ? snapshot.internalVersions : snapshot.versions;
    // The four-iterator std::equal also requires equal lengths, so a reply with a version missing
    // or added fails just as one out of order does.
    if (!std::equal(versions.begin(), versions.end(), signedList.begin(), signedList.end())) {
        why = internal ? "internal version list" : "version list";
        return false;
    }
    return true;
}

namespace {

// Sets the reason and yields Refused, so each check in JudgeManifest is a single return.
ManifestVerdict Refuse(std::string& why, std::string text) {
    why = std::move(text);
    return ManifestVerdict::Refused;
}

// Reads the fixed-size field as text up to its first NUL; a field without a NUL is taken whole.
std::string VersionText(const VersionField& field) {
    std::string text(field.begin(), field.end());
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    return text;
}

}  // namespace

ManifestVerdict JudgeManifest(const FirmwareManifest& manifest, const CatalogueSnapshot& snapshot,
                              const InstallTarget& target, std::uint32_t minSecurityVersion, std::string& why) {
    if (manifest.format != kManifestFormat2) return Refuse(why, "manifest format " + std::to_string(manifest.format));
    const VersionBinding& binding = manifest.binding;
    // The binding must name the chosen version exactly, not merely start with it.
    if (binding.name != target.version) return Refuse(why, "version name " + binding.name);
    const VersionBinding* entry = snapshot.Find(target.version);
    if (entry == nullptr) return Refuse(why, "version not in the catalogue snapshot");
    // Channel, security version and hardware list must all equal the signed snapshot entry, so the
    // later checks judge values the catalogue vouches for.
    if (binding.channel != entry->channel) return Refuse(why, "channel differs from the catalogue snapshot");
    if (binding.securityVersion != entry->securityVersion) {
        return Refuse(why, "security version differs from the catalogue snapshot");
    }
    if (binding.hardwareVersions != entry->hardwareVersions) {
        return Refuse(why, "hardware versions differ from the catalogue snapshot");
    }
    // Reached only after the snapshot agreement, so an internal version refused here is one the
    // signed catalogue lists as internal.
    if (binding.channel == ReleaseChannel::Internal && !target.internalList) {
        return Refuse(why, "internal version without the internal-test list");
    }
    if (!binding.Fits(target.hardware)) return Refuse(why, "hardware version " + std::string(target.hardware));
    if (binding.securityVersion < minSecurityVersion) {
        return Refuse(why, "security version " + std::to_string(binding.securityVersion) + " below the build's " +
                               std::to_string(minSecurityVersion));
    }
    // Several snapshot names can share the installed field, and the highest security version among
    // them is taken. With entries at 3 and 5 sharing it, a manifest at 4 is Older. When no entry
    // matches, the downgrade check is skipped.
    const VersionBinding* installed = nullptr;
    for (const VersionBinding& e : snapshot.entries) {
        if (VersionFieldOf(e.name) != target.installed) continue;
        if (installed == nullptr || e.securityVersion > installed->securityVersion) installed = &e;
    }
    // Equal security versions are accepted; only a strictly lower one gives Older.
    if (installed != nullptr && binding.securityVersion < installed->securityVersion) {
        why = "security version " + std::to_string(binding.securityVersion) + " below the installed " +
              VersionText(target.installed) + "'s " + std::to_string(installed->securityVersion);
        return ManifestVerdict::Older;
    }
    return ManifestVerdict::Accepted;
}

}  // namespace torvik
