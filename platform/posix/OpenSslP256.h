#pragma once
#include <optional>
#include <span>
#include <vector>

#include "platform/posix/OpenSslHandles.h"
#include "wire/update/FirmwareManifest.h"
#include "wire/update/P256PublicKey.h"

namespace torvik::openssl {

// The wire's signature (r then s, 32 bytes each) as the DER that OpenSSL
// takes, and back; nothing when a value does not fit.
std::optional<std::vector<std::uint8_t>> DerSignature(const Signature& signature);
std::optional<Signature> RawSignature(std::span<const std::uint8_t> der);

// A P-256 key's point; nothing for a key of another kind.
std::optional<P256Point> PointOf(EVP_PKEY* key);

}  // namespace torvik::openssl
