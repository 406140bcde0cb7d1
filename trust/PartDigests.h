#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "platform/Sha256.h"
#include "wire/update/FirmwareDigests.h"
#include "wire/update/FirmwareManifest.h"

namespace torvik {

// The digests of a firmware manifest over replies as they arrived (the tool)
// or as they are served (the signer). `recordAt(index)` gives record `index`
// of the reply as a byte span. Nothing when the platform cannot hash.

// The digest of the records that `forEach(visit)` names by calling visit(index).
template <typename RecordAt, typename ForEach>
std::optional<Digest> RecordsDigest(RecordAt&& recordAt, ForEach&& forEach) {
    CSha256 hash;
    auto update = [&](std::span<const std::uint8_t> bytes) { hash.Update(bytes); };
    forEach([&](std::uint32_t index) { DigestRecord(update, recordAt(index)); });
    return hash.Finish();
}

template <typename RecordAt>
std::optional<Digest> PartOneChunkDigest(RecordAt&& recordAt, std::uint32_t recordCount) {
    return RecordsDigest(recordAt, [&](auto&& visit) {
        for (std::uint32_t r = 1; r < recordCount; ++r) visit(r);
    });
}

template <typename RecordAt>
std::optional<Digest> PartTwoDigest(RecordAt&& recordAt, const PartTwoRecordSets& sets) {
    return RecordsDigest(recordAt, [&](auto&& visit) { ForEachPartTwoRecord(sets, visit); });
}

template <typename RecordAt>
std::optional<Digest> ParameterPartDigest(RecordAt&& recordAt, const PartTwoRecordSets& sets) {
    return RecordsDigest(recordAt, [&](auto&& visit) { ForEachParameterRecord(sets, visit); });
}

}  // namespace torvik
