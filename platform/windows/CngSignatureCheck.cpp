/*
 * Checks an ECDSA P-256 signature over a message with CNG. The message is hashed with CSha256, the
 * point is packed into CNG's public key blob and imported, and then the digest and signature go to
 * BCryptVerifySignature. Any failure along the way gives false.
 */
#include <algorithm>
#include <array>

#include "platform/Sha256.h"
#include "platform/SignatureCheck.h"
#include "platform/windows/CngHandles.h"

namespace torvik {
namespace {

constexpr std::size_t kCoordinateBytes = 32;

// The point as CNG's public ECC blob: the blob head, then X and Y.
std::array<std::uint8_t, sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kCoordinateBytes> PublicBlob(const P256Point& point) {
    std::array<std::uint8_t, sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kCoordinateBytes> blob{};
    BCRYPT_ECCKEY_BLOB head{};
    head.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    head.cbKey = kCoordinateBytes;
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&head), sizeof head, blob.begin());
    // Skips the leading 0x04, so the copied bytes are X then Y, 64 in all.
    std::copy(point.begin() + 1, point.end(), blob.begin() + sizeof head);
    return blob;
}

}  // namespace

bool VerifyP256Signature(const P256Point& point, std::span<const std::uint8_t> message, const Signature& signature) {
    // Only the uncompressed form with the 0x04 prefix is taken.
    if (point[0] != 0x04) return false;
    const auto digest = CSha256::Of(message);
    if (!digest) return false;
    const cng::Algorithm algorithm = cng::OpenAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    if (!algorithm) return false;
    auto blob = PublicBlob(point);
    BCRYPT_KEY_HANDLE handle = nullptr;
    if (!cng::Succeeded(::BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &handle, blob.data(),
                                              static_cast<ULONG>(blob.size()), 0)))
        return false;
    const cng::Key key(handle);
    // CNG takes the signature as the wire has it: r then s.
    Sha256Digest hash = *digest;
    // These are copies because the CNG call takes non-const pointers.
    Signature raw = signature;
    // Only status 0 (success) gives true; any other status gives false, a signature that does not
    // match included.
    return ::BCryptVerifySignature(key.get(), nullptr, hash.data(), static_cast<ULONG>(hash.size()), raw.data(),
                                   static_cast<ULONG>(raw.size()), 0) == 0;
}

}  // namespace torvik
