#include "workflows/SignedDownload.h"

#include <string>
#include <string_view>
#include <vector>

#include "trace/Trace.h"
#include "trust/ManifestCheck.h"
#include "trust/PartDigests.h"
#include "workflows/PartTwoFetch.h"
#include "workflows/SignedCatalogueFetch.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {
namespace {

UpdateFailure RefuseFirmware(std::string_view mismatch) {
    WriteTrace("Firmware refused: " + std::string(mismatch));
    return UpdateFailure::FirmwareRefused;
}

std::optional<UpdateFailure> FetchCheckedPartOne(IDialogControls& controls, CUpdateServerClient& client,
                                                 const UpdateIdentity& identity, const FirmwareManifest& manifest,
                                                 HeldPartOne& partOne) {
    controls.ShowStatus(std::u16string(texts::kPartOneContactingServer));
    const std::optional<std::uint32_t> size = QueryPartOneSize(client, identity);
    if (!size) return UpdateFailure::PartOneFailed;
    if (*size != manifest.partOneSize) return RefuseFirmware("part one size");
    partOne.size = *size;
    for (std::uint32_t chunk = 0;; ++chunk) {
        PartOneChunkReply fetched;
        const ChunkFetch outcome = FetchPartOneChunk(client, identity, *size, chunk, fetched);
        if (outcome == ChunkFetch::NoMoreChunks) break;
        if (outcome == ChunkFetch::Failed) return UpdateFailure::PartOneFailed;
        // The manifest has one digest per chunk of its size, which matched.
        if (PartOneChunkDigest(fetched) != manifest.partOneChunks[chunk]) {
            return RefuseFirmware("part one chunk " + std::to_string(chunk));
        }
        for (const auto record : fetched.records) partOne.records.emplace_back(record.begin(), record.end());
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
    switch (JudgeManifest(*manifest, catalogue->snapshot, target, context.trust.minSecurityVersion, why)) {
        case ManifestVerdict::Accepted:
            break;
        case ManifestVerdict::Older:
            if (!context.allowOlder || !context.allowOlder(device, version)) return RefuseFirmware(why);
            WriteTrace("Firmware older than installed, allowed: " + why);
            break;
        case ManifestVerdict::Refused:
            return RefuseFirmware(why);
    }

    if (std::optional<UpdateFailure> failure =
            FetchCheckedPartOne(context.controls, client, identity, *manifest, partOne)) {
        return failure;
    }

    if (std::optional<UpdateFailure> failure = FetchPartTwo(context.controls, client, identity, partTwo))
        return failure;
    if (PartTwoDigest(partTwo) != manifest->partTwo) return RefuseFirmware("part two");
    if (ParameterPartDigest(partTwo) != manifest->parameters) {
        return RefuseFirmware("parameter part");
    }
    return std::nullopt;
}

}  // namespace torvik
