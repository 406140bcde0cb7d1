#include "platform/Sha256.h"

namespace torvik {

std::optional<Sha256Digest> Sha256::Of(std::span<const std::uint8_t> bytes) {
    Sha256 hash;
    hash.Update(bytes);
    return hash.Finish();
}

}  // namespace torvik
