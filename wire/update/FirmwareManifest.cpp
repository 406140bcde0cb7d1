/*
 * Writes and reads the firmware manifest and its signed form, and cuts or joins the kind 0x08
 * reply that carries it. AnnouncedChunks checks the head shared by both formats for ParseManifest
 * and ParseSignedManifest alike. The signed parser then works out where the manifest ends: at a
 * fixed size for format 1, or after the variable-length binding for format 2. It hands exactly
 * those bytes to ParseManifest, so signedBytes borrows from the caller's buffer.
 * ManifestReplyRecords and JoinManifestReply undo each other: one slices a signed manifest into
 * reply records, the other concatenates them under a size cap.
 */
#include "wire/update/FirmwareManifest.h"

#include <algorithm>

#include "wire/ByteOrder.h"

namespace torvik {
namespace {

// Byte offsets into the 26-byte head, as laid out in FirmwareManifest.h; the magic is at 0 and the
// chunk digests begin at kManifestHeadBytes.
constexpr std::size_t kFormatAt = 4;
constexpr std::size_t kKeyIdAt = 5;
constexpr std::size_t kVersionAt = 13;
constexpr std::size_t kSizeAt = 18;
constexpr std::size_t kCountAt = 22;

// Size of everything before a format-2 binding: the head, one digest per chunk, then the part-two
// and parameter digests. For example, 3 chunks give 26 + 96 + 64 = 186 bytes.
constexpr std::size_t ManifestBytes(std::size_t chunks) {
    return kManifestHeadBytes + chunks * kDigestBytes + 2 * kDigestBytes;
}

template <std::size_t N>
void Append(std::vector<std::uint8_t>& out, const std::array<std::uint8_t, N>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Copies N bytes starting at `at` with no bounds check, so every caller must first have made sure
// the bytes reach at + N.
template <std::size_t N>
std::array<std::uint8_t, N> Take(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::array<std::uint8_t, N> out{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
    return out;
}

// Sets *error only when the caller passed one, and returns nothing so a parser can write `return
// Refuse(...)`.
std::optional<FirmwareManifest> Refuse(ManifestError* error, ManifestError why) {
    if (error) *error = why;
    return std::nullopt;
}

// The chunk count a head announces, once the head itself is sound.
std::optional<std::uint32_t> AnnouncedChunks(std::span<const std::uint8_t> bytes, ManifestError* error) {
    // Checked first, so the magic, the format byte and the two words read below are all in range.
    if (bytes.size() < kManifestHeadBytes) {
        Refuse(error, ManifestError::Length);
        return std::nullopt;
    }
    if (!std::equal(kManifestMagic.begin(), kManifestMagic.end(), bytes.begin())) {
        Refuse(error, ManifestError::Magic);
        return std::nullopt;
    }
    if (bytes[kFormatAt] != kManifestFormat && bytes[kFormatAt] != kManifestFormat2) {
        Refuse(error, ManifestError::Format);
        return std::nullopt;
    }
    const std::uint32_t count = ReadLittleEndian32(bytes, kCountAt);
    // The count must equal the size divided by 1 MiB, rounded up. For example, a size of 2,500,000
    // is 2 whole chunks plus 402,848 bytes, so 3. This also bounds the count, which keeps
    // ManifestBytes small for any 32-bit size.
    if (count != PartOneChunkCount(ReadLittleEndian32(bytes, kSizeAt))) {
        Refuse(error, ManifestError::ChunkCount);
        return std::nullopt;
    }
    return count;
}

}  // namespace

// Copies at most the field's size. A longer name is cut off and a shorter one leaves trailing
// zeros, so "1.2" becomes '1', '.', '2', 0, 0.
VersionField VersionFieldOf(std::string_view name) {
    VersionField field{};
    for (std::size_t i = 0; i < field.size() && i < name.size(); ++i) field[i] = static_cast<std::uint8_t>(name[i]);
    return field;
}

const char* ManifestErrorText(ManifestError error) {
    switch (error) {
        case ManifestError::None:
            return "none";
        case ManifestError::Length:
            return "manifest length";
        case ManifestError::Magic:
            return "not a manifest";
        case ManifestError::Format:
            return "manifest format";
        case ManifestError::ChunkCount:
            return "manifest chunk count";
        case ManifestError::SignatureLength:
            return "signature length";
        case ManifestError::Binding:
            return "manifest binding";
        case ManifestError::VersionName:
            return "manifest version name";
    }
    return "manifest";
}

// The chunk count written is partOneChunks.size(), not one derived from partOneSize; ParseManifest
// accepts the result only when the two agree.
std::vector<std::uint8_t> EncodeManifest(const FirmwareManifest& manifest) {
    std::vector<std::uint8_t> out(kManifestMagic.begin(), kManifestMagic.end());
    out.reserve(ManifestBytes(manifest.partOneChunks.size()));
    out.push_back(manifest.format);
    Append(out, manifest.keyId);
    Append(out, manifest.version);
    AppendLittleEndian32(out, manifest.partOneSize);
    AppendLittleEndian32(out, static_cast<std::uint32_t>(manifest.partOneChunks.size()));
    for (const Digest& chunk : manifest.partOneChunks) Append(out, chunk);
    Append(out, manifest.partTwo);
    Append(out, manifest.parameters);
    // Only format 2 gets a binding; for any other format value just the fixed part is written.
    if (manifest.format == kManifestFormat2) AppendVersionBinding(out, manifest.binding);
    return out;
}

std::optional<FirmwareManifest> ParseManifest(std::span<const std::uint8_t> bytes, ManifestError* error) {
    // Reset first so that a successful parse leaves None.
    if (error) *error = ManifestError::None;
    const auto count = AnnouncedChunks(bytes, error);
    if (!count) return std::nullopt;
    const std::size_t fixed = ManifestBytes(*count);
    const std::uint8_t format = bytes[kFormatAt];
    // Format 1 must be exactly the fixed size. Format 2 needs room for at least the smallest
    // binding, which must then read exactly to the end.
    if (format == kManifestFormat ? bytes.size() != fixed : bytes.size() < fixed + kMinVersionBindingBytes)
        return Refuse(error, ManifestError::Length);

    FirmwareManifest manifest;
    manifest.format = format;
    if (format == kManifestFormat2) {
        CByteCursor cursor(bytes.subspan(fixed));
        if (!ReadVersionBinding(cursor, manifest.binding) || !cursor.AtEnd())
            return Refuse(error, ManifestError::Binding);
    }
    // These reads are in range because the length test above made sure the bytes are at least
    // `fixed` long.
    manifest.keyId = Take<kKeyIdBytes>(bytes, kKeyIdAt);
    manifest.version = Take<kVersionFieldBytes>(bytes, kVersionAt);
    manifest.partOneSize = ReadLittleEndian32(bytes, kSizeAt);
    manifest.partOneChunks.reserve(*count);
    std::size_t at = kManifestHeadBytes;
    for (std::uint32_t i = 0; i < *count; ++i, at += kDigestBytes) {
        manifest.partOneChunks.push_back(Take<kDigestBytes>(bytes, at));
    }
    manifest.partTwo = Take<kDigestBytes>(bytes, at);
    manifest.parameters = Take<kDigestBytes>(bytes, at + kDigestBytes);
    // The 5-byte field must match the binding's name, truncated or zero-padded by VersionFieldOf.
    if (format == kManifestFormat2 && manifest.version != VersionFieldOf(manifest.binding.name))
        return Refuse(error, ManifestError::VersionName);
    return manifest;
}

// Concatenates the bytes only; it neither checks the manifest nor checks the signature.
std::vector<std::uint8_t> EncodeSignedManifest(std::span<const std::uint8_t> manifest, const Signature& signature) {
    std::vector<std::uint8_t> out(manifest.begin(), manifest.end());
    Append(out, signature);
    return out;
}

std::optional<SignedManifest> ParseSignedManifest(std::span<const std::uint8_t> bytes, ManifestError* error) {
    if (error) *error = ManifestError::None;
    const auto count = AnnouncedChunks(bytes, error);
    if (!count) return std::nullopt;
    std::size_t manifestBytes = ManifestBytes(*count);
    // The binding's length is known only after reading it. It is read from the fixed end onward,
    // and exactly kSignatureBytes must follow. For example, a fixed part of 186 bytes and a
    // 20-byte binding require 270 bytes in all.
    if (bytes[kFormatAt] == kManifestFormat2) {
        // The binding says where it ends, and the signature follows.
        CByteCursor cursor(bytes.size() < manifestBytes ? std::span<const std::uint8_t>()
                                                        : bytes.subspan(manifestBytes));
        VersionBinding binding;
        // The length test short-circuits, so bytes shorter than the fixed part never reach
        // ReadVersionBinding and are reported as Length.
        const bool bound = bytes.size() >= manifestBytes && ReadVersionBinding(cursor, binding);
        if (!bound || bytes.size() != manifestBytes + cursor.Offset() + kSignatureBytes) {
            if (error)
                *error = bytes.size() < manifestBytes ? ManifestError::Length
                         : !bound                     ? ManifestError::Binding
                                                      : ManifestError::SignatureLength;
            return std::nullopt;
        }
        // Extends the signed range to include the binding, so signedBytes covers everything the
        // signature covers.
        manifestBytes += cursor.Offset();
    } else if (bytes.size() != manifestBytes + kSignatureBytes) {
        if (error) *error = bytes.size() < manifestBytes ? ManifestError::Length : ManifestError::SignatureLength;
        return std::nullopt;
    }
    SignedManifest out;
    out.signedBytes = bytes.first(manifestBytes);
    // ParseManifest checks the head again and re-reads the binding, this time requiring it to end
    // exactly at the end of signedBytes; any refusal reason comes from it.
    auto manifest = ParseManifest(out.signedBytes, error);
    if (!manifest) return std::nullopt;
    out.manifest = std::move(*manifest);
    // The signature is copied out, while signedBytes stays a view into `bytes`.
    out.signature = Take<kSignatureBytes>(bytes, manifestBytes);
    return out;
}

// Slices of at most 1024 bytes, with the last one holding the remainder; 2,300 bytes give 1024,
// 1024 and 252. Empty input gives no records, and the slices borrow from the input.
std::vector<std::span<const std::uint8_t>> ManifestReplyRecords(std::span<const std::uint8_t> signedManifest) {
    std::vector<std::span<const std::uint8_t>> records;
    for (std::size_t at = 0; at < signedManifest.size(); at += kManifestRecordBytes) {
        records.push_back(signedManifest.subspan(at, std::min(kManifestRecordBytes, signedManifest.size() - at)));
    }
    return records;
}

// Expects the records after the status record. The running total is tested after each record, so
// an oversized reply is refused before the whole sum is known and before any allocation.
std::optional<std::vector<std::uint8_t>> JoinManifestReply(std::span<const std::span<const std::uint8_t>> records) {
    std::size_t total = 0;
    for (const auto record : records) {
        total += record.size();
        if (total > kMaxSignedManifestBytes) return std::nullopt;
    }
    if (total == 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(total);
    for (const auto record : records) out.insert(out.end(), record.begin(), record.end());
    return out;
}

}  // namespace torvik
