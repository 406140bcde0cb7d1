#include "workflows/SignedDownload.h"

#include <string>
#include <string_view>
#include <vector>

#include "trace/Trace.h"
#include "trust/ManifestCheck.h"
#include "trust/PartDigests.h"
#include "workflows/PartTwoFetch.h"
#include "workflows/RequestCodes.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {
namespace {

auto RecordsOf(const CServerRequest& request) {
    return [&request](std::uint32_t index) { return request.Reply(static_cast<std::int32_t>(index)); };
}

StepFailure RefuseFirmware(std::string_view mismatch) {
    WriteTrace("Firmware refused: " + std::string(mismatch));
    return FailureText(update_failure::kFirmwareRefused);
}

StepFailure FetchCheckedPartOne(IDialogControls& controls, CServerRequest& request, const UpdateIdentity& identity,
                                const FirmwareManifest& manifest, HeldPartOne& partOne) {
    controls.ShowStatus(std::u16string(texts::kPartOneContactingServer));
    const std::optional<std::uint32_t> size = QueryPartOneSize(request, identity);
    if (!size) return FailureText(update_failure::kPartOneFailed);
    if (*size != manifest.partOneSize) return RefuseFirmware("part one size");
    partOne.size = *size;
    for (std::uint32_t chunk = 0;; ++chunk) {
        const ChunkFetch fetched = FetchPartOneChunk(request, *size, chunk);
        if (fetched == ChunkFetch::NoMoreChunks) break;
        if (fetched == ChunkFetch::Failed) return FailureText(update_failure::kPartOneFailed);
        // The manifest has one digest per chunk of its size, which matched.
        if (PartOneChunkDigest(RecordsOf(request), static_cast<std::uint32_t>(request.replyCount)) !=
            manifest.partOneChunks[chunk]) {
            return RefuseFirmware("part one chunk " + std::to_string(chunk));
        }
        for (std::int32_t r = 1; r < request.replyCount; ++r) {
            const auto record = request.Reply(r);
            partOne.records.emplace_back(record.begin(), record.end());
        }
    }
    return std::nullopt;
}

}  // namespace

StepFailure FetchVerifiedFirmware(const WorkflowContext& context, CServerRequest& request,
                                  const UpdateIdentity& identity, PartTwoLayout& layout, ParameterBlock& parameters,
                                  HeldPartOne& partOne) {
    request.ResetRequest();
    AddFirmwareRequestHead(request, request_kind::kFirmwareManifest, identity);
    request.Execute();
    // A server that does not sign answers with a refusal of one record.
    if (request.replyCount <= 1) return RefuseFirmware("no manifest from the server");
    std::vector<std::span<const std::uint8_t>> pieces;
    for (std::int32_t r = 1; r < request.replyCount; ++r) pieces.push_back(request.Reply(r));
    const auto signedManifest = JoinManifestReply(pieces);
    if (!signedManifest) return RefuseFirmware("manifest length");
    std::string mismatch;
    const auto manifest = CheckSignedManifest(context.trust, *signedManifest, identity.selectedVersion, mismatch);
    if (!manifest) return RefuseFirmware(mismatch);

    if (StepFailure failure = FetchCheckedPartOne(context.controls, request, identity, *manifest, partOne)) {
        return failure;
    }

    if (StepFailure failure = FetchPartTwo(context.controls, request, identity)) return failure;
    if (StepFailure failure = ReadLayout(request, layout, parameters)) return failure;
    const PartTwoRecordSets sets{static_cast<std::uint32_t>(request.replyCount), layout.parameterRecord,
                                 layout.firstRecord, layout.endRecord};
    if (PartTwoDigest(RecordsOf(request), sets) != manifest->partTwo) return RefuseFirmware("part two");
    if (ParameterPartDigest(RecordsOf(request), sets) != manifest->parameters) return RefuseFirmware("parameter part");
    return std::nullopt;
}

}  // namespace torvik
