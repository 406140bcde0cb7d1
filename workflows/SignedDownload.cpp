/*
 * Fetches and verifies everything a signed update writes before any write: trusted keys and
 * catalogue, the signed manifest, part one chunk by chunk, and part two. The manifest drives the
 * checks: its part-one size and per-chunk digests are compared during the download, and its
 * part-two and parameter digests after FetchPartTwo fills the reply. Every mismatch goes through
 * RefuseFirmware, which traces it and yields FirmwareRefused, while part-one transport failures
 * give PartOneFailed.
 */
#include "workflows/SignedDownload.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/Sha256.h"
#include "trace/Trace.h"
#include "trust/ManifestCheck.h"
#include "trust/PartDigests.h"
#include "wire/update/FirmwareDigests.h"
#include "wire/update/PartOneChunks.h"
#include "workflows/ChunkDownload.h"
#include "workflows/PartTwoFetch.h"
#include "workflows/SignedCatalogueFetch.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {
namespace {

UpdateFailure RefuseFirmware(std::string_view mismatch) {
    WriteTrace("Firmware refused: " + std::string(mismatch));
    return UpdateFailure::FirmwareRefused;
}

// A part-one chunk's manifest digest, taken record by record as the records
// arrive: the digest PartOneChunkDigest gives of the whole chunk.
class CChunkDigest {
public:
    void Add(std::span<const std::uint8_t> record) {
        // Hands the record to DigestRecord, whose callback feeds each span it yields into the
        // running SHA-256, so no joined copy of the chunk is built for hashing.
        DigestRecord([this](std::span<const std::uint8_t> bytes) { hash_.Update(bytes); }, record);
    }
    std::optional<Digest> Finish() { return hash_.Finish(); }

private:
    CSha256 hash_;
};

// Part one's chunks one after another, each asked for as soon as the reply
// before it is in, and each record hashed and kept as it arrives: the
// checking keeps pace with the download instead of taking turns with it.
std::optional<UpdateFailure> FetchCheckedPartOne(const WorkflowContext& context, CUpdateServerClient& client,
                                                 const UpdateIdentity& identity, const FirmwareManifest& manifest,
                                                 HeldPartOne& partOne) {
    context.controls.ShowStatus(std::u16string(texts::kPartOneContactingServer));
    // The size is compared with the manifest before any chunk is asked for, so a wrong size costs
    // no chunk download.
    const std::optional<std::uint32_t> size = QueryPartOneSize(client, identity);
    if (!size) return UpdateFailure::PartOneFailed;
    if (*size != manifest.partOneSize) return RefuseFirmware("part one size");
    partOne.size = *size;
    for (std::uint32_t chunk = 0;; ++chunk) {
        // PartOneChunkAt gives nothing past the last chunk of `size`, which ends the loop; the
        // chunk number also indexes the manifest's digests.
        const std::optional<PartOneChunk> at = PartOneChunkAt(*size, chunk);
        if (!at) break;
        // Each chunk gets its own download and digest, so one chunk's hash never takes in another
        // chunk's records.
        CChunkDownload download(client, PartOneChunkRequest{identity, at->offset, at->length}, context.stop);
        CChunkDigest digest;
        for (std::size_t index = 0;; ++index) {
            std::span<const std::uint8_t> record;
            const CChunkDownload::Take taken = download.Next(index, record);
            if (taken == CChunkDownload::Take::Failed) return UpdateFailure::PartOneFailed;
            if (taken == CChunkDownload::Take::End) break;
            digest.Add(record);
            // Records are appended before the chunk's digest is compared, so after a refusal
            // partOne still holds what was appended, including the failing chunk.
            partOne.records.emplace_back(record.begin(), record.end());
        }
        // The manifest has one digest per chunk of its size, which matched.
        if (digest.Finish() != manifest.partOneChunks[chunk]) {
            return RefuseFirmware("part one chunk " + std::to_string(chunk));
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<UpdateFailure> FetchVerifiedFirmware(const WorkflowContext& context, CUpdateServerClient& client,
                                                   const UpdateIdentity& identity, const InstallTarget& target,
                                                   const DeviceInfo& device, const std::u16string& version,
                                                   PartTwoReply& partTwo, HeldPartOne& partOne) {
    std::string why;
    const std::optional<VerifiedCatalogue> catalogue = FetchVerifiedCatalogue(context, client, why);
    // `why` is filled by FetchVerifiedCatalogue and becomes the refusal's trace text.
    if (!catalogue) return RefuseFirmware(why);

    ManifestReply signedManifest;
    const ServerStatus status = client.Fetch(ManifestRequest{identity}, signedManifest);
    // A server that does not sign answers with a refusal of one record.
    if (status == ServerBadManifest) return RefuseFirmware("manifest length");
    if (status != ServerOk) return RefuseFirmware("no manifest from the server");
    std::string mismatch;
    const auto manifest =
        CheckSignedManifest(catalogue->trust, signedManifest.signedManifest, identity.selectedVersion, mismatch);
    if (!manifest) return RefuseFirmware(mismatch);
    // The same `why` string now receives JudgeManifest's explanation, used both by the Older trace
    // and by a refusal.
    switch (JudgeManifest(*manifest, catalogue->snapshot, target, context.trust.minSecurityVersion, why)) {
        case ManifestVerdict::Accepted:
            break;
        case ManifestVerdict::Older:
            // An older version needs an allowOlder callback that consents for this device and
            // version; without a callback it is refused.
            if (!context.allowOlder || !context.allowOlder(device, version)) return RefuseFirmware(why);
            WriteTrace("Firmware older than installed, allowed: " + why);
            break;
        case ManifestVerdict::Refused:
            return RefuseFirmware(why);
    }

    // Part one is fetched only after the manifest is accepted, because its size and chunk digests
    // come from that manifest.
    if (std::optional<UpdateFailure> failure = FetchCheckedPartOne(context, client, identity, *manifest, partOne)) {
        return failure;
    }

    if (std::optional<UpdateFailure> failure = FetchPartTwo(context.controls, client, identity, partTwo))
        return failure;
    // Both digests are taken over the fully fetched reply; part two is checked before the
    // parameter part.
    if (PartTwoDigest(partTwo) != manifest->partTwo) return RefuseFirmware("part two");
    if (ParameterPartDigest(partTwo) != manifest->parameters) {
        return RefuseFirmware("parameter part");
    }
    return std::nullopt;
}

}  // namespace torvik
