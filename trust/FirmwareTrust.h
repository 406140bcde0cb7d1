#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire/update/FirmwareManifest.h"
#include "wire/update/P256PublicKey.h"

namespace torvik {

// A public key the tool accepts firmware signatures from, with its id.
struct TrustedKey {
    KeyId id{};
    P256Point point{};
};

// The key id of `point`: the first 8 bytes of the SHA-256 of its DER
// SubjectPublicKeyInfo; nothing when the platform cannot hash.
std::optional<KeyId> KeyIdOf(const P256Point& point);
// A key id as 16 upper-case hexadecimal digits, as traces and logs show it.
std::string KeyIdText(const KeyId& id);

// A key the release-key list names but withholds, and why ("revoked",
// "expired").
struct WithheldKey {
    KeyId id{};
    const char* why = "";
};

// The keys firmware must be signed with. No key and no root: the build has
// no key, and updates go exactly as without signatures.
struct FirmwareTrust {
    std::vector<TrustedKey> keys{};
    // Root keys: the release keys their signed list (kind 0x0A) names are
    // trusted as well, while listed, unexpired and unrevoked.
    std::vector<TrustedKey> roots{};
    // Firmware of a lower security version is never written.
    std::uint32_t minSecurityVersion = 0;
    // Keys the release-key list withholds, kept to say why they are refused.
    std::vector<WithheldKey> withheld{};

    bool Signed() const { return !keys.empty() || !roots.empty(); }
    const TrustedKey* Find(const KeyId& id) const;
    // Why a signature by `id` is refused: "key id 0011223344556677", and
    // " revoked" or " expired" after it when the release-key list says so.
    std::string Refusal(const KeyId& id) const;
    // Every point with its id; nothing when an id cannot be computed, so that
    // a failing library never leaves a key out (and a signed set unsigned).
    static std::optional<FirmwareTrust> FromPoints(std::span<const P256Point> points);
};

// The keys of the build settings TORVIK_FIRMWARE_PUBLIC_KEY and
// TORVIK_FIRMWARE_ROOT_KEY and the floor TORVIK_FIRMWARE_MIN_SECURITY_VERSION,
// the only source of trust in the programs; no key when both settings are
// empty. Their number and ids were computed when the build was configured, so
// whether the programs update signed is fixed then, whatever the platform's
// library can do.
FirmwareTrust BuiltInFirmwareTrust();

// The key ids of `trust` as the programs' --version shows them: each id,
// comma-separated, or "none"; then "; root: " and the root key ids when
// there are any.
std::string KeyIdsText(const FirmwareTrust& trust);

}  // namespace torvik
