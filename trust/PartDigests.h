#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "platform/Sha256.h"
#include "wire/FirmwareDigests.h"
#include "wire/FirmwareManifest.h"

namespace torvik {

// The digests of a firmware manifest over replies as they arrived (the tool)
// or as they are served (the signer). `recordAt(index)` gives record `index`
// of the reply as a byte span. Nothing when the platform cannot hash.

template <typename RecordAt>
std::optional<Digest> PartOneChunkDigest(RecordAt&& recordAt, std::uint32_t recordCount) {
    Sha256 hash;
    auto update = [&](std::span<const std::uint8_t> bytes) { hash.Update(bytes); };
    for (std::uint32_t r = 1; r < recordCount; ++r) DigestRecord(update, recordAt(r));
    return hash.Finish();
}

template <typename RecordAt>
std::optional<Digest> PartTwoDigest(RecordAt&& recordAt, const PartTwoRecordSets& sets) {
    Sha256 hash;
    auto update = [&](std::span<const std::uint8_t> bytes) { hash.Update(bytes); };
    ForEachPartTwoRecord(sets, [&](std::uint32_t r) { DigestRecord(update, recordAt(r)); });
    return hash.Finish();
}

template <typename RecordAt>
std::optional<Digest> ParameterPartDigest(RecordAt&& recordAt, const PartTwoRecordSets& sets) {
    Sha256 hash;
    auto update = [&](std::span<const std::uint8_t> bytes) { hash.Update(bytes); };
    ForEachParameterRecord(sets, [&](std::uint32_t r) { DigestRecord(update, recordAt(r)); });
    return hash.Finish();
}

}  // namespace torvik
