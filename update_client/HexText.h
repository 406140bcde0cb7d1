#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace torvik {

// Bytes as upper-case two-digit hex numbers with one blank between them
// ("00 FF 1A"); empty for a count of 0 or less.
std::string HexText(const std::uint8_t* bytes, std::int32_t count);
std::string HexText(std::span<const std::uint8_t> bytes);

}  // namespace torvik
