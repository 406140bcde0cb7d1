/*
 * Cuts a byte text into pieces no longer than a byte limit without splitting a UTF-8 or GBK
 * character. CutText walks the text one character at a time through CharacterLength, which picks
 * the length check for the code page. Each piece ends after its last line break that fits, or else
 * after its last whole character. ParseCodepage and CodepageName map names to and from the code
 * page enum.
 */
#include "update_server/TextCutter.h"

#include <algorithm>
#include <cctype>

namespace torvik {
namespace {

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Gets the sequence length and the smallest code point allowed for that length from the lead byte,
// then folds in the continuation bytes. It returns 0 for a stray continuation or unknown lead
// byte, a truncated sequence, or a bad continuation byte. Example: C3 A9 gives n=2 and cp =
// 0x03<<6 | 0x29 = 0xE9, which is at least 0x80, so 2. C0 80 gives cp 0, below 0x80, so 0.
std::size_t Utf8Length(std::span<const std::uint8_t> t) {
    const std::uint8_t b = t[0];
    if (b < 0x80) return 1;
    std::size_t n = 0;
    std::uint32_t min = 0;
    std::uint32_t cp = 0;
    if ((b & 0xE0) == 0xC0) {
        n = 2, min = 0x80, cp = b & 0x1Fu;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, min = 0x800, cp = b & 0x0Fu;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, cp = b & 0x07u;
    } else {
        return 0;
    }
    if (t.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((t[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (t[i] & 0x3Fu);
    }
    // Overlong forms, surrogates and values past the last code point are no characters.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Code page 936: single bytes up to 0x80, or a lead byte 0x81-0xFE and a
// trail byte 0x40-0xFE other than 0x7F.
std::size_t GbkLength(std::span<const std::uint8_t> t) {
    const std::uint8_t b = t[0];
    if (b <= 0x80) return 1;
    if (b == 0xFF || t.size() < 2) return 0;
    const std::uint8_t trail = t[1];
    return (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) ? 2 : 0;
}

}  // namespace

std::optional<TextCodepage> ParseCodepage(std::string_view name) {
    const std::string n = Upper(name);
    if (n == "UTF-8" || n == "UTF8") return TextCodepage::Utf8;
    if (n == "GBK" || n == "CP936" || n == "936") return TextCodepage::Gbk;
    return std::nullopt;
}

const char* CodepageName(TextCodepage codepage) { return codepage == TextCodepage::Gbk ? "GBK" : "UTF-8"; }

std::size_t CharacterLength(std::span<const std::uint8_t> text, TextCodepage codepage) {
    if (text.empty()) return 0;
    return codepage == TextCodepage::Gbk ? GbkLength(text) : Utf8Length(text);
}

std::optional<std::vector<std::span<const std::uint8_t>>> CutText(std::span<const std::uint8_t> text,
                                                                  TextCodepage codepage, std::size_t maxBytes,
                                                                  std::string* error) {
    std::vector<std::span<const std::uint8_t>> pieces;
    // A character longer than maxBytes would stop the inner loop at end == at, push an empty piece
    // and never advance. Four bytes, the longest UTF-8 character, keeps every valid character
    // within a piece.
    maxBytes = std::max<std::size_t>(maxBytes, 4);
    // A text that fits is returned without being walked, so invalid bytes in it are not reported.
    if (text.size() <= maxBytes) {
        pieces.push_back(text);
        return pieces;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        // Walk whole characters, the last piece's too: `at` is always a
        // character boundary.
        std::size_t end = at;
        std::size_t lastLineEnd = 0;
        while (end < text.size()) {
            const std::size_t n = CharacterLength(text.subspan(end), codepage);
            if (n == 0) {
                if (error)
                    *error = std::string("not ") + CodepageName(codepage) + " at byte " + std::to_string(end) +
                             ", so it cannot be cut into records without splitting a character";
                return std::nullopt;
            }
            // Stops before the character that would overflow the piece, so `end` stays on a
            // boundary.
            if (end + n - at > maxBytes) break;
            end += n;
            if (text[end - 1] == '\n') lastLineEnd = end;
        }
        // The rest of the text when it fits, else after its last line break.
        const std::size_t cut = (end == text.size() || lastLineEnd <= at) ? end : lastLineEnd;
        pieces.push_back(text.subspan(at, cut - at));
        at = cut;
    }
    return pieces;
}

}  // namespace torvik
