#pragma once
#include <cstdint>
#include <span>

#include "wire/update/FirmwareManifest.h"
#include "wire/update/P256PublicKey.h"

namespace torvik {

// Whether `signature` (r then s, 32 big-endian bytes each) is an ECDSA P-256
// signature with SHA-256 of `message` by the key `point`. Checked by the
// platform's library (OpenSSL on Linux, CNG on Windows); any failure of the
// library, a point off the curve or r, s out of range is a false.
bool VerifyP256Signature(const P256Point& point, std::span<const std::uint8_t> message, const Signature& signature);

}  // namespace torvik
