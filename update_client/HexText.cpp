/*
 * Formats bytes as upper-case hex pairs separated by blanks, for trace lines.
 */
#include "update_client/HexText.h"

namespace torvik {

std::string HexText(const std::uint8_t* bytes, std::int32_t count) {
    if (bytes == nullptr || count <= 0) return {};
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Three characters per byte leave room for both digits and a separator; the last byte needs
    // only two.
    text.reserve(static_cast<std::size_t>(count) * 3);
    for (std::int32_t i = 0; i < count; ++i) {
        if (i > 0) text.push_back(' ');
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

std::string HexText(std::span<const std::uint8_t> bytes) {
    // A size beyond the int32 range gives empty text instead of a truncated count.
    if (bytes.size() > 0x7FFFFFFFu) return {};
    return HexText(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

}  // namespace torvik
