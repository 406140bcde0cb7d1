/*
 * Hashes the records of a decoded reply into one manifest digest: each public function gives
 * RecordsDigest a walker over its reply's records, and each record goes through DigestRecord into
 * a single SHA-256.
 */
#include "trust/PartDigests.h"

#include "platform/Sha256.h"
#include "wire/update/FirmwareDigests.h"

namespace torvik {
namespace {

// The digest of the records that `forEach(visit)` gives visit, in order.
template <typename ForEach>
std::optional<Digest> RecordsDigest(ForEach&& forEach) {
    CSha256 hash;
    auto update = [&](std::span<const std::uint8_t> bytes) { hash.Update(bytes); };
    forEach([&](std::span<const std::uint8_t> record) { DigestRecord(update, record); });
    // Finish's result is returned as is, so a failed hash gives nothing.
    return hash.Finish();
}

}  // namespace

std::optional<Digest> PartOneChunkDigest(const PartOneChunkReply& chunk) {
    return RecordsDigest([&](auto&& visit) { ForEachPartOneChunkRecord(chunk, visit); });
}

std::optional<Digest> PartTwoDigest(const PartTwoReply& reply) {
    return RecordsDigest([&](auto&& visit) { ForEachPartTwoRecord(reply, visit); });
}

std::optional<Digest> ParameterPartDigest(const PartTwoReply& reply) {
    return RecordsDigest([&](auto&& visit) { ForEachParameterRecord(reply, visit); });
}

}  // namespace torvik
