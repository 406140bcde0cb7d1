#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "wire/update/FirmwareManifest.h"

namespace torvik {

// Bytes signed as a whole: the body, then its 64-byte signature.
struct SignedBody {
    std::span<const std::uint8_t> body;  // inside the split bytes
    Signature signature{};
};

// `bytes` split before its last 64 bytes; nothing when it is shorter than a
// signature.
inline std::optional<SignedBody> SplitSignature(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kSignatureBytes) return std::nullopt;
    SignedBody out;
    out.body = bytes.first(bytes.size() - kSignatureBytes);
    std::copy(bytes.end() - static_cast<std::ptrdiff_t>(kSignatureBytes), bytes.end(), out.signature.begin());
    return out;
}

}  // namespace torvik
