#include "workflows/PartOneFetch.h"
#include "workflows/PartOneProgress.h"
#include "workflows/RecordWriter.h"
#include "workflows/TextFormat.h"
#include "workflows/UpdateWorkflows.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {
namespace {

constexpr std::uint32_t kPartOneArea = 2;
constexpr std::uint32_t kPartOneRefreshMs = 1000;

}  // namespace

bool UpdateWorkflows::UpdatePartOne(CServerRequest& request, CDeviceLink& link, const UpdateIdentity& identity,
                                    std::uint32_t startTick, std::uint32_t& refreshTick) {
    controls_.ShowStatus(std::u16string(texts::kPartOneContactingServer));
    const std::optional<std::uint32_t> size = QueryPartOneSize(request, identity);
    if (!size) return false;

    if (link.BeginProgram(kPartOneArea) != kDeviceOk) return false;
    if (link.PrepareProgram() != kDeviceOk) return false;

    PartOneProgress progress(*size);
    for (std::uint32_t chunk = 0;; ++chunk) {
        const ChunkFetch fetched = FetchPartOneChunk(request, *size, chunk);
        if (fetched == ChunkFetch::NoMoreChunks) break;
        if (fetched == ChunkFetch::Failed) return false;
        for (std::int32_t r = 1; r < request.replyCount; ++r) {
            if (!WritePartOneRecord(link, request.Reply(r), progress, startTick, refreshTick)) return false;
        }
    }

    return link.EndProgram() == kDeviceOk;
}

bool UpdateWorkflows::WriteHeldPartOne(CDeviceLink& link, const HeldPartOne& partOne, std::uint32_t startTick,
                                       std::uint32_t& refreshTick) {
    if (link.BeginProgram(kPartOneArea) != kDeviceOk) return false;
    if (link.PrepareProgram() != kDeviceOk) return false;
    PartOneProgress progress(partOne.size);
    for (const auto& record : partOne.records) {
        if (!WritePartOneRecord(link, record, progress, startTick, refreshTick)) return false;
    }
    return link.EndProgram() == kDeviceOk;
}

bool UpdateWorkflows::WritePartOneRecord(CDeviceLink& link, std::span<const std::uint8_t> record,
                                         PartOneProgress& progress, std::uint32_t startTick,
                                         std::uint32_t& refreshTick) {
    const std::uint8_t percent = progress.AddRecord(record.size());
    controls_.SetProgress(percent);
    if (TicksSince(refreshTick, clock_.TickCount()) > kPartOneRefreshMs) {
        controls_.ShowStatus(
            FormatElapsed(texts::kPartOneProgressFormat, ElapsedBetween(startTick, clock_.TickCount())));
        refreshTick = clock_.TickCount();
        link.ShowProgress(percent);
    }
    return WriteRecordWithRetries(link, clock_, record, kPartOneRetries);
}

}  // namespace torvik
