#pragma once
#include <optional>
#include <span>
#include <vector>

#include "platform/posix/OpenSslHandles.h"
#include "wire/update/FirmwareManifest.h"
#include "wire/update/P256PublicKey.h"

namespace torvik::openssl {

// The wire's signature (r then s, 32 bytes each) as the DER that OpenSSL
// takes; nothing when a value does not fit.
std::optional<std::vector<std::uint8_t>> DerSignature(const Signature& signature);
// A P-256 signature in DER as the wire has it, with s replaced by n - s when
// it is above n/2: both verify alike, and the tool takes only the low one.
// Nothing when a value does not fit or OpenSSL fails.
std::optional<Signature> LowSRawSignature(std::span<const std::uint8_t> der);

// A P-256 key's point; nothing for a key of another kind.
std::optional<P256Point> PointOf(EVP_PKEY* key);

}  // namespace torvik::openssl
