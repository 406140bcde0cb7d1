/*
 * Measures and cuts UTF-8 text by terminal columns. Next decodes one character at a time, Width
 * gives its column count from fixed code-point ranges, TextColumns sums the widths, and FitColumns
 * stops before the first character that would overflow. Invalid UTF-8 is tolerated: each broken
 * byte is stepped over alone as U+FFFD, one column wide.
 */
#include "app/cli/TextColumns.h"

#include <cstdint>

namespace torvik::cli {
namespace {

// One character of UTF-8: its code point and its length in bytes (a broken
// sequence counts as one byte of one column).
struct Character {
    std::uint32_t code = 0;
    std::size_t length = 1;
};

// The length comes from the lead byte's high bits: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3,
// 11110xxx 4. A continuation byte or 0xF8 and above gives 0, and so U+FFFD.
Character Next(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80             ? 1
                         : (lead & 0xE0) == 0xC0 ? 2
                         : (lead & 0xF0) == 0xE0 ? 3
                         : (lead & 0xF8) == 0xF0 ? 4
                                                 : 0;
    if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
    // 0x7F >> length keeps the lead's payload bits: for length 3, 0x7F >> 3 = 0x0F, the low four
    // bits of 1110xxxx.
    std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        // Advancing only one byte on a bad continuation lets the following byte be decoded afresh.
        if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
        code = (code << 6) | (next & 0x3Fu);
    }
    return {code, length};
}

// C0 and C1 controls, combining diacritics, the zero-width and direction marks and the variation
// selectors take no column. The listed CJK, Hangul, fullwidth and emoji blocks take two.
std::size_t Width(std::uint32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
    if ((c >= 0x0300 && c < 0x0370) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F)) return 0;
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
                      (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
                      (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                      (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

}  // namespace

std::size_t TextColumns(std::string_view text) {
    std::size_t columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Character c = Next(text, at);
        columns += Width(c.code);
        at += c.length;
    }
    return columns;
}

std::string FitColumns(std::string_view text, std::size_t columns) {
    std::size_t used = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const Character c = Next(text, at);
        // The test comes before the add, so a wide character that would pass the limit is left out
        // whole. With columns 3 and "中中", the second needs 4, and the cut falls after 3 bytes.
        // Zero-width characters right after a full cut still fit.
        if (used + Width(c.code) > columns) break;
        used += Width(c.code);
        at += c.length;
    }
    return std::string(text.substr(0, at));
}

}  // namespace torvik::cli
