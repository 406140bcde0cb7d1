#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace torvik::fuzz {

// Fills `out` with `pattern` repeated, byte i being pattern[(i + phase) % n],
// so a few input bytes stand for a long piece. Doubling copies of whole
// periods: a byte-by-byte loop, instrumented for coverage, would take most of
// each run.
inline void FillRepeated(std::span<std::uint8_t> out, std::span<const std::uint8_t> pattern, std::size_t phase = 0) {
    if (pattern.empty()) return;
    std::size_t filled = std::min(pattern.size(), out.size());
    for (std::size_t i = 0; i < filled; ++i) out[i] = pattern[(i + phase) % pattern.size()];
    while (filled < out.size()) {
        const std::size_t n = std::min(filled, out.size() - filled);
        std::memcpy(out.data() + filled, out.data(), n);
        filled += n;
    }
}

}  // namespace torvik::fuzz
