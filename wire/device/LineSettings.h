#pragma once
#include <cstdint>
#include <string_view>

namespace torvik {

// The interface's USB description, by which it is opened, and its line:
// 8 data bits, no parity, 1 stop bit, so 10 bits on the wire per byte.
inline constexpr std::string_view kInterfaceDescription = "Torvik";
inline constexpr std::uint32_t kLineBaud = 115200;
inline constexpr std::uint32_t kLineBitsPerByte = 10;

}  // namespace torvik
