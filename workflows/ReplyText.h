#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace torvik {

// An 8-bit text from the server or the interface, shown in UTF-16: it ends at
// its first zero byte, or at the end of the bytes when there is none.
std::u16string EightBitText(std::span<const std::uint8_t> bytes);
std::u16string EightBitText(std::span<const char> bytes);

}  // namespace torvik
