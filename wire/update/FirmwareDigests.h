#pragma once
#include <cstdint>
#include <span>

#include "wire/ByteOrder.h"

namespace torvik {

// What each digest of a firmware manifest covers, for the signer and the
// tool alike. A record enters a digest as its length (32-bit little-endian)
// and then its bytes, so that a record moved across a boundary shows.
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

// The part-two reply as the digests see it: its record count and layout.
struct PartTwoRecordSets {
    std::uint32_t recordCount = 0;
    std::uint32_t parameterRecord = 0;
    std::uint32_t firstRecord = 0;
    std::uint32_t endRecord = 0;
};

// Calls `visit(index)` for each record of part two's digest, in order.
template <typename Visit>
void ForEachPartTwoRecord(const PartTwoRecordSets& sets, Visit&& visit) {
    visit(std::uint32_t{0});
    visit(std::uint32_t{1});
    for (std::uint32_t i = sets.firstRecord; i < sets.endRecord; ++i) visit(i);
}

// Calls `visit(index)` for each record of the parameter part's digest.
template <typename Visit>
void ForEachParameterRecord(const PartTwoRecordSets& sets, Visit&& visit) {
    visit(sets.parameterRecord);
    for (std::uint32_t i = sets.endRecord; i < sets.recordCount; ++i) visit(i);
}

}  // namespace torvik
