#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "wire/update/FirmwareManifest.h"
#include "wire/update/P256PublicKey.h"

namespace torvik {

// The release keys the root key vouches for. Integers little-endian:
//   0   4   "TVKL"
//   4   1   format, 1
//   5   8   key id of the root key that signs the list
//   13  4   sequence number, one more with every change to the list
//   17  1   key count K, 1 to kMaxReleaseKeys
//   18  82K per key: its point (65 bytes, 0x04 X Y), its key id (8), not
//           after in UTC seconds since 1970-01-01 (8), flags (1: bit 0 revoked,
//           the others zero)
// Signed list: the list, then the root key's ECDSA P-256 / SHA-256
// signature, r then s (64 bytes). No key id appears twice.
inline constexpr std::array<std::uint8_t, 4> kKeyListMagic{'T', 'V', 'K', 'L'};
inline constexpr std::uint8_t kKeyListFormat = 1;
inline constexpr std::size_t kKeyListHeadBytes = 18;
inline constexpr std::size_t kKeyListEntryBytes = kP256PointBytes + kKeyIdBytes + 8 + 1;
inline constexpr std::size_t kMaxReleaseKeys = 64;
inline constexpr std::size_t kMaxSignedKeyListBytes =
    kKeyListHeadBytes + kMaxReleaseKeys * kKeyListEntryBytes + kSignatureBytes;
inline constexpr std::uint8_t kReleaseKeyRevoked = 0x01;

struct ReleaseKey {
    P256Point point{};
    KeyId id{};
    std::uint64_t notAfter = 0;
    bool revoked = false;

    // Listed, not revoked and `now` (UTC seconds) not past its time.
    bool UsableAt(std::int64_t now) const;
    bool operator==(const ReleaseKey&) const = default;
};

struct ReleaseKeyList {
    KeyId rootKeyId{};
    std::uint32_t sequence = 0;
    std::vector<ReleaseKey> keys;

    ReleaseKey* Find(const KeyId& id);
    const ReleaseKey* Find(const KeyId& id) const;
    bool operator==(const ReleaseKeyList&) const = default;
};

enum class KeyListError { None, Length, Magic, Format, Count, Point, Flags, DuplicateKey, SignatureLength };
const char* KeyListErrorText(KeyListError error);

// Nothing for a list of no keys or more than kMaxReleaseKeys, or one naming
// a key id twice.
std::optional<std::vector<std::uint8_t>> EncodeReleaseKeyList(const ReleaseKeyList& list);
std::optional<ReleaseKeyList> ParseReleaseKeyList(std::span<const std::uint8_t> bytes, KeyListError* error = nullptr);

struct SignedReleaseKeyList {
    ReleaseKeyList list;
    std::span<const std::uint8_t> signedBytes;  // inside the parsed bytes
    Signature signature{};
};
// The list followed by exactly 64 signature bytes; borrows from `bytes`.
std::optional<SignedReleaseKeyList> ParseSignedReleaseKeyList(std::span<const std::uint8_t> bytes,
                                                              KeyListError* error = nullptr);

}  // namespace torvik
