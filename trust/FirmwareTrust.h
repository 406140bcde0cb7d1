#pragma once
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

// The keys firmware must be signed with. Empty: the build has no key, and
// updates go exactly as without signatures.
struct FirmwareTrust {
    std::vector<TrustedKey> keys;

    bool Signed() const { return !keys.empty(); }
    const TrustedKey* Find(const KeyId& id) const;
    // Every point with its id; nothing when an id cannot be computed, so that
    // a failing library never leaves a key out (and a signed set unsigned).
    static std::optional<FirmwareTrust> FromPoints(std::span<const P256Point> points);
};

// The keys of the build setting TORVIK_FIRMWARE_PUBLIC_KEY, the only source
// of trust in the programs; empty when the setting is. Their number and ids
// were computed when the build was configured, so whether the programs
// update signed is fixed then, whatever the platform's library can do.
FirmwareTrust BuiltInFirmwareTrust();

// The key ids of `trust` as the programs' --version shows them: each id,
// comma-separated, or "none".
std::string KeyIdsText(const FirmwareTrust& trust);

}  // namespace torvik
