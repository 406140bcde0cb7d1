/*
 * Hashes one whole span in a single call.
 */
#include "platform/Sha256.h"

namespace torvik {

std::optional<Sha256Digest> CSha256::Of(std::span<const std::uint8_t> bytes) {
    CSha256 hash;
    hash.Update(bytes);
    return hash.Finish();
}

}  // namespace torvik
