#pragma once
#include <cstdint>
#include <span>

#include "wire/ByteOrder.h"
#include "wire/update/PartTwoLayoutRecord.h"
#include "wire/update/UpdateReplies.h"

namespace torvik {

// What each digest of a firmware manifest covers, for the signer and the
// tool alike, both reading the replies through the same decoders. A record
// enters a digest as its length (32-bit little-endian) and then its bytes,
// so that a record moved across a boundary shows.
//
// - a part-one chunk: records 1 to the last of its reply;
// - part two: records 0 and 1 (status and layout) and firstRecord to
//   endRecord - 1 of the part-two reply;
// - the parameter part: the parameter block record and endRecord to the last.
// Records the tool never reads are not covered.

template <typename Update>
void DigestRecord(Update&& update, std::span<const std::uint8_t> record) {
    const auto length = LittleEndian32(static_cast<std::uint32_t>(record.size()));
    update(std::span<const std::uint8_t>(length));
    update(record);
}

// Calls `visit(record)` for each record of a part-one chunk's digest, in order.
template <typename Visit>
void ForEachPartOneChunkRecord(const PartOneChunkReply& chunk, Visit&& visit) {
    for (const auto record : chunk.records) visit(record);
}

// Calls `visit(record)` for each record of part two's digest, in order.
template <typename Visit>
void ForEachPartTwoRecord(const PartTwoReply& reply, Visit&& visit) {
    visit(reply.recordZero);
    visit(reply.records[kLayoutRecordIndex]);
    for (const auto record : reply.partTwo) visit(record);
}

// Calls `visit(record)` for each record of the parameter part's digest.
template <typename Visit>
void ForEachParameterRecord(const PartTwoReply& reply, Visit&& visit) {
    visit(reply.parameterBlock);
    for (const auto record : reply.parameterPart) visit(record);
}

}  // namespace torvik
