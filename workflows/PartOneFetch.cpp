#include "workflows/PartOneFetch.h"

#include "wire/ByteOrder.h"
#include "wire/update/RequestFields.h"
#include "workflows/PartOneProgress.h"
#include "workflows/RequestCodes.h"

namespace torvik {
namespace {

template <std::size_t N>
void Set(CServerRequest& request, std::int32_t index, const std::array<std::uint8_t, N>& bytes) {
    request.SetField(index, bytes.data(), static_cast<std::int32_t>(N));
}

}  // namespace

std::optional<std::uint32_t> QueryPartOneSize(CServerRequest& request, const UpdateIdentity& identity) {
    request.ResetRequest();
    AddFirmwareRequestHead(request, request_kind::kPartOneSize, identity);
    AddField(request, LittleEndian32(0));
    AddField(request, LittleEndian32(0));
    request.Execute();
    if (request.replyCount <= 1) return std::nullopt;
    const std::uint32_t size = request.ReplyWord(1, 0);
    if (size == 0) return std::nullopt;
    request.ClearReplies();
    Set(request, request_field::kCode, RequestCode(request_kind::kPartOneChunk));
    return size;
}

ChunkFetch FetchPartOneChunk(CServerRequest& request, std::uint32_t size, std::uint32_t chunk) {
    request.ClearReplies();
    Set(request, request_field::kOffset, LittleEndian32(chunk * kPartOneChunkBytes));
    const std::uint32_t length = PartOneChunkLength(size, chunk);
    if (length == 0) return ChunkFetch::NoMoreChunks;
    Set(request, request_field::kLength, LittleEndian32(length));
    request.Execute();
    return request.replyCount <= 1 ? ChunkFetch::Failed : ChunkFetch::Fetched;
}

}  // namespace torvik
