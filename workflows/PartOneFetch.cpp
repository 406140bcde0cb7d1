/*
 * Wraps the size query and the chunk fetch of part one, turning the client's status into an
 * optional size or a ChunkFetch verdict.
 */
#include "workflows/PartOneFetch.h"

#include "wire/update/PartOneChunks.h"

namespace torvik {

std::optional<std::uint32_t> QueryPartOneSize(CUpdateServerClient& client, const UpdateIdentity& identity) {
    PartOneSizeReply reply;
    if (client.Fetch(PartOneSizeRequest{identity}, reply) != ServerOk) return std::nullopt;
    return reply.size;
}

ChunkFetch FetchPartOneChunk(CUpdateServerClient& client, const UpdateIdentity& identity, std::uint32_t size,
                             std::uint32_t chunk, PartOneChunkReply& reply) {
    const std::optional<PartOneChunk> at = PartOneChunkAt(size, chunk);
    // A chunk past the end of part one sends no request at all.
    if (!at) return ChunkFetch::NoMoreChunks;
    // Every status other than ServerOk counts as Failed.
    return client.Fetch(PartOneChunkRequest{identity, at->offset, at->length}, reply) == ServerOk ? ChunkFetch::Fetched
                                                                                                  : ChunkFetch::Failed;
}

}  // namespace torvik
