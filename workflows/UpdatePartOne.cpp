#include "workflows/UpdatePartOne.h"

#include "workflows/PartOneProgress.h"
#include "workflows/RecordWriter.h"
#include "workflows/TextFormat.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {
namespace {

constexpr std::uint32_t kPartOneArea = 2;
constexpr std::uint32_t kPartOneRefreshMs = 1000;

bool WritePartOneRecord(const WorkflowContext& context, CDeviceLink& link, std::span<const std::uint8_t> record,
                        CPartOneProgress& progress, std::uint32_t startTick, std::uint32_t& refreshTick) {
    IClock& clock = context.clock;
    const std::uint8_t percent = progress.AddRecord(record.size());
    context.controls.SetProgress(percent);
    if (TicksSince(refreshTick, clock.TickCount()) > kPartOneRefreshMs) {
        context.controls.ShowStatus(
            FormatElapsed(texts::kPartOneProgressFormat, ElapsedBetween(startTick, clock.TickCount())));
        refreshTick = clock.TickCount();
        link.ShowProgress(percent);
    }
    return WriteRecordWithRetries(link, clock, record, kPartOneRetries);
}

}  // namespace

bool UpdatePartOne(const WorkflowContext& context, CUpdateServerClient& client, CDeviceLink& link,
                   const UpdateIdentity& identity, std::uint32_t startTick, std::uint32_t& refreshTick) {
    context.controls.ShowStatus(std::u16string(texts::kPartOneContactingServer));
    const std::optional<std::uint32_t> size = QueryPartOneSize(client, identity);
    if (!size) return false;

    if (link.BeginProgram(kPartOneArea) != DeviceOk) return false;
    if (link.PrepareProgram() != DeviceOk) return false;

    CPartOneProgress progress(*size);
    for (std::uint32_t chunk = 0;; ++chunk) {
        PartOneChunkReply fetched;
        const ChunkFetch outcome = FetchPartOneChunk(client, identity, *size, chunk, fetched);
        if (outcome == ChunkFetch::NoMoreChunks) break;
        if (outcome == ChunkFetch::Failed) return false;
        for (const auto record : fetched.records) {
            if (!WritePartOneRecord(context, link, record, progress, startTick, refreshTick)) return false;
        }
    }

    return link.EndProgram() == DeviceOk;
}

bool WriteHeldPartOne(const WorkflowContext& context, CDeviceLink& link, const HeldPartOne& partOne,
                      std::uint32_t startTick, std::uint32_t& refreshTick) {
    if (link.BeginProgram(kPartOneArea) != DeviceOk) return false;
    if (link.PrepareProgram() != DeviceOk) return false;
    CPartOneProgress progress(partOne.size);
    for (const auto& record : partOne.records) {
        if (!WritePartOneRecord(context, link, record, progress, startTick, refreshTick)) return false;
    }
    return link.EndProgram() == DeviceOk;
}

}  // namespace torvik
