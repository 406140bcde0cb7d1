#include "wire/ReplyMask.h"

namespace torvik {

void MaskReply(std::span<std::uint8_t> bytes, std::span<const std::uint8_t, kRequestKeyBytes> key,
               std::size_t keyPhase) {
    // A local key turned to the phase (it cannot alias the bytes) and whole
    // key-sized blocks let the compiler use vector XORs.
    std::uint8_t rotated[kRequestKeyBytes];
    for (std::size_t j = 0; j < kRequestKeyBytes; ++j) rotated[j] = key[(keyPhase + j) % kRequestKeyBytes];
    std::uint8_t* const data = bytes.data();
    const std::size_t count = bytes.size();
    std::size_t i = 0;
    for (; i + kRequestKeyBytes <= count; i += kRequestKeyBytes)
        for (std::size_t j = 0; j < kRequestKeyBytes; ++j) data[i + j] ^= rotated[j];
    for (; i < count; ++i) data[i] ^= rotated[i % kRequestKeyBytes];
}

}  // namespace torvik
