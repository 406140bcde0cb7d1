#pragma once
#include <array>
#include <cstdint>

namespace torvik {

using RandomKey = std::array<std::uint8_t, 16>;

// 16 bytes from the operating system's random source.
RandomKey NewRandomKey();

}  // namespace torvik
