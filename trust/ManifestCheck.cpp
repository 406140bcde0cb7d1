#include "trust/ManifestCheck.h"

#include "platform/SignatureCheck.h"
#include "trust/SignatureForm.h"

namespace torvik {
std::optional<FirmwareManifest> CheckSignedManifest(const FirmwareTrust& trust, std::span<const std::uint8_t> bytes,
                                                    const VersionField& expected, std::string& mismatch) {
    ManifestError error = ManifestError::None;
    auto parsed = ParseSignedManifest(bytes, &error);
    if (!parsed) {
        mismatch = ManifestErrorText(error);
        return std::nullopt;
    }
    const TrustedKey* key = trust.Find(parsed->manifest.keyId);
    if (key == nullptr) {
        mismatch = trust.Refusal(parsed->manifest.keyId);
        return std::nullopt;
    }
    if (!HasLowS(parsed->signature)) {
        mismatch = "signature with a high s";
        return std::nullopt;
    }
    if (!VerifyP256Signature(key->point, parsed->signedBytes, parsed->signature)) {
        mismatch = "signature";
        return std::nullopt;
    }
    if (parsed->manifest.version != expected) {
        mismatch = "version";
        return std::nullopt;
    }
    return std::move(parsed->manifest);
}

}  // namespace torvik
