#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "update_client/UpdateServerClient.h"
#include "wire/update/UpdateIdentity.h"

namespace torvik {

// The exchanges of part one, shared by the update that writes each chunk as
// it comes and the signed update that fetches all of it first.

// Kind 03 with the identity. The size of part one, or nothing when the reply
// has fewer than two records or says 0.
std::optional<std::uint32_t> QueryPartOneSize(CUpdateServerClient& client, const UpdateIdentity& identity);

enum class ChunkFetch { Fetched, NoMoreChunks, Failed };

// Kind 02 for chunk `chunk` of a part one of `size` bytes: Fetched with its
// records in `reply` (borrowed from the client until its next call),
// NoMoreChunks past the last one, Failed when the reply has fewer than two
// records.
ChunkFetch FetchPartOneChunk(CUpdateServerClient& client, const UpdateIdentity& identity, std::uint32_t size,
                             std::uint32_t chunk, PartOneChunkReply& reply);

// Part one as fetched and checked, before a signed update writes it.
struct HeldPartOne {
    std::uint32_t size = 0;
    std::vector<std::vector<std::uint8_t>> records;  // over all chunks, in writing order
};

}  // namespace torvik
