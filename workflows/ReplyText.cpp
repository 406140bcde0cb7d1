/*
 * Converts 8-bit reply bytes to UTF-16 through AnsiToWide, cutting at the first zero byte; the
 * byte overload only reinterprets the bytes as chars.
 */
#include "workflows/ReplyText.h"

#include <algorithm>
#include <string_view>

#include "platform/Codepage.h"

namespace torvik {

std::u16string EightBitText(std::span<const char> bytes) {
    // With no zero byte, find returns end and the whole span is converted.
    const auto end = std::find(bytes.begin(), bytes.end(), '\0');
    return AnsiToWide(std::string_view(bytes.data(), static_cast<std::size_t>(end - bytes.begin())));
}

std::u16string EightBitText(std::span<const std::uint8_t> bytes) {
    return EightBitText(std::span<const char>(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace torvik
