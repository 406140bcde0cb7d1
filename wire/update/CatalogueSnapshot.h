#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire/update/FirmwareManifest.h"
#include "wire/update/VersionBinding.h"

namespace torvik {

// The signed catalogue: what a build with a firmware key may offer, and
// until when. Integers little-endian:
//   0   4   "TVCS"
//   4   1   format, 1
//   5   8   key id of the signing key
//   13  8   not after: UTC seconds since 1970-01-01
//   21  32  SHA-256 of the release notes, the kind 0x04 text as its records join
//   53  2   public version count P, then P names (length 1 to 255, bytes), kind 0x05's order
//   ..  2   internal-test version count I, then I names, kind 0x06's order
//   ..  2   entry count E, then E version bindings (VersionBinding.h)
// Signed snapshot: the snapshot, then its ECDSA P-256 / SHA-256 signature,
// r then s (64 bytes). Every listed name has exactly one entry and every
// entry is listed; an entry's channel is release exactly when its name is in
// the public list. No list names a version twice.
inline constexpr std::array<std::uint8_t, 4> kCatalogueMagic{'T', 'V', 'C', 'S'};
inline constexpr std::uint8_t kCatalogueFormat = 1;
inline constexpr std::size_t kCatalogueHeadBytes = 53;
// Largest signed snapshot either end handles (checked before allocation).
inline constexpr std::size_t kMaxSignedCatalogueBytes = 1024 * 1024;

struct CatalogueSnapshot {
    KeyId keyId{};
    std::uint64_t notAfter = 0;
    Digest releaseNotes{};
    std::vector<std::string> versions;          // the public list, in order
    std::vector<std::string> internalVersions;  // the internal-test list, in order
    std::vector<VersionBinding> entries;        // one per listed version

    // The entry of `name`, or null.
    const VersionBinding* Find(std::string_view name) const;
    bool operator==(const CatalogueSnapshot&) const = default;
};

enum class CatalogueError { None, Length, Magic, Format, Name, Entry, Entries, SignatureLength };
const char* CatalogueErrorText(CatalogueError error);

// Nothing when the snapshot cannot be written: a text or binding outside
// its limits, a count over 65535, or the list rules above broken.
std::optional<std::vector<std::uint8_t>> EncodeCatalogueSnapshot(const CatalogueSnapshot& snapshot);
// Exactly one snapshot that keeps the rules above.
std::optional<CatalogueSnapshot> ParseCatalogueSnapshot(std::span<const std::uint8_t> bytes,
                                                        CatalogueError* error = nullptr);

struct SignedCatalogueSnapshot {
    CatalogueSnapshot snapshot;
    std::span<const std::uint8_t> signedBytes;  // inside the parsed bytes
    Signature signature{};
};
// A snapshot followed by its 64-byte signature, at most
// kMaxSignedCatalogueBytes in all; borrows from `bytes`.
std::optional<SignedCatalogueSnapshot> ParseSignedCatalogueSnapshot(std::span<const std::uint8_t> bytes,
                                                                    CatalogueError* error = nullptr);

// Whole days from `now` to `notAfter` (UTC seconds), rounded down; negative
// once it has passed.
std::int64_t DaysLeft(std::uint64_t notAfter, std::int64_t now);

}  // namespace torvik
