#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "wire/update/PartOneChunks.h"
#include "wire/update/RequestFields.h"
#include "wire/update/RequestKinds.h"
#include "wire/update/VersionBinding.h"

namespace torvik {

// The signed description of one firmware version: what a build with a
// firmware key checks every part against before it writes anything.
//
// Manifest, format 1 (integers little-endian):
//   0   4    "TVFM"
//   4   1    format version, 1
//   5   8    key id of the signing key
//   13  5    the version's 5-byte field, as the tool sends it
//   18  4    part-one size S
//   22  4    chunk count N, S / 1048576 rounded up
//   26  32N  SHA-256 of each part-one chunk reply
//   ..  32   SHA-256 of the part-two records
//   ..  32   SHA-256 of the parameter part
// Format 2: byte 4 is 2, and the digests are followed by the version's
// binding (VersionBinding.h: its whole name, channel, security version and
// the hardware versions it fits). Its 5-byte field must be the name's first
// five bytes, zero-padded.
// Signed manifest: the manifest, then its ECDSA P-256 / SHA-256 signature
// as r then s, 32 big-endian bytes each (64 bytes).
inline constexpr std::size_t kDigestBytes = 32;
inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kSignatureBytes = 64;
inline constexpr std::uint8_t kManifestFormat = 1;
inline constexpr std::uint8_t kManifestFormat2 = 2;
inline constexpr std::array<std::uint8_t, 4> kManifestMagic{'T', 'V', 'F', 'M'};
inline constexpr std::size_t kManifestHeadBytes = 26;
// A 32-bit part-one size never needs more chunks than this.
inline constexpr std::uint32_t kMaxManifestChunks = 4096;
inline constexpr std::size_t kMaxSignedManifestBytes = kManifestHeadBytes + kMaxManifestChunks * kDigestBytes +
                                                       2 * kDigestBytes + kMaxVersionBindingBytes + kSignatureBytes;

using Digest = std::array<std::uint8_t, kDigestBytes>;
using KeyId = std::array<std::uint8_t, kKeyIdBytes>;
using Signature = std::array<std::uint8_t, kSignatureBytes>;
using VersionField = std::array<std::uint8_t, kVersionFieldBytes>;

struct FirmwareManifest {
    std::uint8_t format = kManifestFormat;  // kManifestFormat2 carries `binding`
    KeyId keyId{};
    VersionField version{};
    std::uint32_t partOneSize = 0;
    std::vector<Digest> partOneChunks;  // one per chunk, in offset order
    Digest partTwo{};
    Digest parameters{};
    VersionBinding binding;  // format 2 only
};

// The 5-byte field a version name is sent in: its first five bytes, zero-padded.
VersionField VersionFieldOf(std::string_view name);

// Why bytes are not a manifest.
enum class ManifestError { None, Length, Magic, Format, ChunkCount, SignatureLength, Binding, VersionName };
const char* ManifestErrorText(ManifestError error);

// Manifest bytes in the manifest's format; the chunk count is taken from
// partOneChunks. Format 2 needs an Encodable binding.
std::vector<std::uint8_t> EncodeManifest(const FirmwareManifest& manifest);
// Exactly one manifest of format 1 or 2 (`format` says which); a chunk count
// that does not fit the size, a binding that does not read to the end or a
// 5-byte field other than the name's is refused.
std::optional<FirmwareManifest> ParseManifest(std::span<const std::uint8_t> bytes, ManifestError* error = nullptr);

struct SignedManifest {
    FirmwareManifest manifest;
    std::span<const std::uint8_t> signedBytes;  // the manifest as signed, inside the parsed bytes
    Signature signature{};
};

std::vector<std::uint8_t> EncodeSignedManifest(std::span<const std::uint8_t> manifest, const Signature& signature);
// A manifest followed by exactly 64 signature bytes; borrows from `bytes`.
// A format-2 manifest ends where the signature begins.
std::optional<SignedManifest> ParseSignedManifest(std::span<const std::uint8_t> bytes, ManifestError* error = nullptr);

// ---- Kind 0x08, the signed manifest of the selected version. The request is
// the part-two request with this kind; the reply is a status record, then the
// signed manifest in records of at most kManifestRecordBytes.
inline constexpr std::size_t kManifestRecordBytes = 1024;
std::vector<std::span<const std::uint8_t>> ManifestReplyRecords(std::span<const std::uint8_t> signedManifest);
// Records 1.. joined; nothing when they hold no bytes or more than a signed
// manifest can have (checked before anything is allocated).
std::optional<std::vector<std::uint8_t>> JoinManifestReply(std::span<const std::span<const std::uint8_t>> records);

}  // namespace torvik
