/*
 * Parses a signed manifest, checks its signature as a release key's, then checks its version; the
 * first failure fills mismatch and gives nothing.
 */
#include "trust/ManifestCheck.h"

#include "trust/SignedBy.h"

namespace torvik {
std::optional<FirmwareManifest> CheckSignedManifest(const FirmwareTrust& trust, std::span<const std::uint8_t> bytes,
                                                    const VersionField& expected, std::string& mismatch) {
    ManifestError error = ManifestError::None;
    auto parsed = ParseSignedManifest(bytes, &error);
    if (!parsed) {
        mismatch = ManifestErrorText(error);
        return std::nullopt;
    }
    if (!CheckSignature(trust, SignerRole::Release, parsed->manifest.keyId, parsed->signedBytes, parsed->signature,
                        mismatch))
        return std::nullopt;
    // The version is compared only after the signature has vouched for the manifest's contents.
    if (parsed->manifest.version != expected) {
        mismatch = "version";
        return std::nullopt;
    }
    return std::move(parsed->manifest);
}

}  // namespace torvik
