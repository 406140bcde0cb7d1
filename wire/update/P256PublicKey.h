#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace torvik {

// An ECDSA P-256 public key as its uncompressed point: 0x04, X, Y.
inline constexpr std::size_t kP256PointBytes = 65;
using P256Point = std::array<std::uint8_t, kP256PointBytes>;

// The DER SubjectPublicKeyInfo of a P-256 key ("openssl pkey -pubin -outform
// DER") is this fixed head and the point. A key id is the first 8 bytes of
// the SHA-256 of those 91 bytes, so a vendor can compute it with openssl.
inline constexpr std::array<std::uint8_t, 26> kP256SpkiHead{0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                                                            0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                                            0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
inline constexpr std::size_t kP256SpkiBytes = kP256SpkiHead.size() + kP256PointBytes;
using P256Spki = std::array<std::uint8_t, kP256SpkiBytes>;

constexpr P256Spki P256SubjectPublicKeyInfo(const P256Point& point) {
    P256Spki out{};
    std::copy(kP256SpkiHead.begin(), kP256SpkiHead.end(), out.begin());
    std::copy(point.begin(), point.end(), out.begin() + kP256SpkiHead.size());
    return out;
}

// The point of a DER P-256 key; nothing for any other DER.
inline std::optional<P256Point> PointOfP256Spki(std::span<const std::uint8_t> der) {
    if (der.size() != kP256SpkiBytes || !std::equal(kP256SpkiHead.begin(), kP256SpkiHead.end(), der.begin()) ||
        der[kP256SpkiHead.size()] != 0x04)
        return std::nullopt;
    P256Point point{};
    std::copy(der.begin() + kP256SpkiHead.size(), der.end(), point.begin());
    return point;
}

}  // namespace torvik
