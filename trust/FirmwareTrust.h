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
    // A key whose id cannot be computed is left out.
    static FirmwareTrust FromPoints(std::span<const P256Point> points);
};

// The keys of the build setting TORVIK_FIRMWARE_PUBLIC_KEY, the only source
// of trust in the programs; empty when the setting is.
FirmwareTrust BuiltInFirmwareTrust();

}  // namespace torvik
