#pragma once
#include <optional>

#include "wire/update/FirmwareManifest.h"
#include "wire/update/UpdateReplies.h"

namespace torvik {

// The digests of a firmware manifest over decoded replies, as they arrived
// (the tool) or as they are served (the signer). Nothing when the platform
// cannot hash.
std::optional<Digest> PartOneChunkDigest(const PartOneChunkReply& chunk);
std::optional<Digest> PartTwoDigest(const PartTwoReply& reply);
std::optional<Digest> ParameterPartDigest(const PartTwoReply& reply);

}  // namespace torvik
