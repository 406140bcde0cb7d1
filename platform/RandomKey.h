#pragma once
#include <array>
#include <cstdint>

namespace torvik {

using RandomKey = std::array<std::uint8_t, 16>;

// 16 bytes from the operating system's random source; where that fails, from
// the C++ library's random device. Never fails, never blocks for long.
RandomKey NewRandomKey();

}  // namespace torvik
