#include "wire/update/ReplyMask.h"

#include <cstring>

namespace torvik {

void MaskReplyCopy(std::span<std::uint8_t> to, std::span<const std::uint8_t> from,
                   std::span<const std::uint8_t, kRequestKeyBytes> key, std::size_t keyPhase) {
    // The key turned to the phase, as two 64-bit words: the bytes go through
    // in words (whatever the byte order, a word keeps its bytes in place), so
    // the compiler can use vector XORs with no alias checks.
    std::uint8_t rotated[kRequestKeyBytes];
    for (std::size_t j = 0; j < kRequestKeyBytes; ++j) rotated[j] = key[(keyPhase + j) % kRequestKeyBytes];
    std::uint64_t low = 0, high = 0;
    std::memcpy(&low, rotated, 8);
    std::memcpy(&high, rotated + 8, 8);
    const std::uint8_t* const in = from.data();
    std::uint8_t* const out = to.data();
    const std::size_t count = from.size();
    std::size_t i = 0;
    for (; i + kRequestKeyBytes <= count; i += kRequestKeyBytes) {
        std::uint64_t a = 0, b = 0;
        std::memcpy(&a, in + i, 8);
        std::memcpy(&b, in + i + 8, 8);
        a ^= low;
        b ^= high;
        std::memcpy(out + i, &a, 8);
        std::memcpy(out + i + 8, &b, 8);
    }
    for (; i < count; ++i) out[i] = static_cast<std::uint8_t>(in[i] ^ rotated[i % kRequestKeyBytes]);
}

void MaskReply(std::span<std::uint8_t> bytes, std::span<const std::uint8_t, kRequestKeyBytes> key,
               std::size_t keyPhase) {
    MaskReplyCopy(bytes, bytes, key, keyPhase);
}

}  // namespace torvik
