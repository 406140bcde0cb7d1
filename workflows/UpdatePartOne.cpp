#include "wire/ByteOrder.h"
#include "workflows/PartOneProgress.h"
#include "workflows/RecordWriter.h"
#include "workflows/RequestCodes.h"
#include "workflows/TextFormat.h"
#include "workflows/UpdateWorkflows.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {
namespace {

constexpr std::int32_t kOffsetField = 7;
constexpr std::int32_t kLengthField = 8;
constexpr std::uint32_t kPartOneArea = 2;
constexpr std::uint32_t kPartOneRefreshMs = 1000;

template <std::size_t N>
void Set(CServerRequest& request, std::int32_t index, const std::array<std::uint8_t, N>& bytes) {
    request.SetField(index, bytes.data(), static_cast<std::int32_t>(N));
}

}  // namespace

bool CUpdateWorkflows::UpdatePartOne(CServerRequest& request, CDeviceLink& link, const UpdateIdentity& identity,
                                     std::uint32_t startTick, std::uint32_t& refreshTick) {
    request.ResetRequest();
    AddFirmwareRequestHead(request, request_kind::kPartOneSize, identity);
    AddField(request, LittleEndian32(0));
    AddField(request, LittleEndian32(0));
    controls_.ShowStatus(std::u16string(texts::kPartOneContactingServer));

    request.Execute();
    if (request.replyCount <= 1) return false;
    const std::uint32_t size = request.ReplyWord(1, 0);
    if (size == 0) return false;

    request.ClearReplies();
    Set(request, 0, RequestCode(request_kind::kPartOneChunk));

    if (link.BeginProgram(kPartOneArea) != kDeviceOk) return false;
    if (link.PrepareProgram() != kDeviceOk) return false;

    PartOneProgress progress(size);
    const std::uint32_t lastChunk = size / kPartOneChunkBytes;
    for (std::uint32_t chunk = 0; chunk <= lastChunk; ++chunk) {
        request.ClearReplies();
        Set(request, kOffsetField, LittleEndian32(chunk * kPartOneChunkBytes));
        const std::uint32_t length = PartOneChunkLength(size, chunk);
        if (length == 0) break;
        Set(request, kLengthField, LittleEndian32(length));
        request.Execute();
        if (request.replyCount <= 1) return false;

        for (std::int32_t r = 1; r < request.replyCount; ++r) {
            const std::span<const std::uint8_t> record = request.Reply(r);
            const std::uint8_t percent = progress.AddRecord(record.size());
            controls_.SetProgress(percent);
            if (TicksSince(refreshTick, clock_.TickCount()) > kPartOneRefreshMs) {
                controls_.ShowStatus(
                    FormatElapsed(texts::kPartOneProgressFormat, ElapsedBetween(startTick, clock_.TickCount())));
                refreshTick = clock_.TickCount();
                link.ShowProgress(percent);
            }
            if (!WriteRecordWithRetries(link, clock_, record, kPartOneRetries)) return false;
        }
    }

    return link.EndProgram() == kDeviceOk;
}

}  // namespace torvik
