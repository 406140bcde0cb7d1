#include "workflows/PartOneFetch.h"

#include "wire/update/RequestKinds.h"
#include "workflows/PartOneProgress.h"

namespace torvik {

std::optional<std::uint32_t> QueryPartOneSize(CUpdateServerClient& client, const UpdateIdentity& identity) {
    PartOneSizeReply reply;
    if (client.FetchPartOneSize(identity, reply) != ServerOk) return std::nullopt;
    return reply.size;
}

ChunkFetch FetchPartOneChunk(CUpdateServerClient& client, const UpdateIdentity& identity, std::uint32_t size,
                             std::uint32_t chunk, PartOneChunkReply& reply) {
    const std::uint32_t length = PartOneChunkLength(size, chunk);
    if (length == 0) return ChunkFetch::NoMoreChunks;
    return client.FetchPartOneChunk(identity, chunk * kPartOneChunkBytes, length, reply) == ServerOk
               ? ChunkFetch::Fetched
               : ChunkFetch::Failed;
}

}  // namespace torvik
