#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "trust/FirmwareTrust.h"
#include "wire/update/FirmwareManifest.h"

namespace torvik {

// Whose key a signature names: a release key, refused as
// FirmwareTrust::Refusal names it, or a root key of the release-key list.
enum class SignerRole { Release, Root };

// Whether `signature` over `signedBytes` is by the key `keyId` of `trust`,
// checked in this order: the key among `trust.keys`, the low s of the
// signature (HasLowS), the signature itself. A library that cannot verify
// fails the signature. On a refusal `mismatch` names the first check that
// failed: the key ("key id 0011223344556677", with " revoked" or " expired"
// when `trust` withholds it; "root key id 0011223344556677" for a root),
// "signature with a high s", or "signature".
bool CheckSignature(const FirmwareTrust& trust, SignerRole role, const KeyId& keyId,
                    std::span<const std::uint8_t> signedBytes, const Signature& signature, std::string& mismatch);

}  // namespace torvik
