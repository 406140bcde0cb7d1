#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvik {

// Character sets a repository may write its texts in.
enum class TextCodepage { Utf8, Gbk };

// "UTF-8" (also "UTF8"), or "GBK" (also "CP936", "936"), any case; nothing
// for anything else.
std::optional<TextCodepage> ParseCodepage(std::string_view name);
const char* CodepageName(TextCodepage codepage);

// Bytes of the character that starts `text`, or 0 when no valid character of
// the code page starts there (or it runs past the end).
std::size_t CharacterLength(std::span<const std::uint8_t> text, TextCodepage codepage);

// Cuts `text` into pieces of at most `maxBytes` (at least 4): after the last
// line break that fits, or else after the last whole character that fits, so
// no piece ends inside a character. A text that fits one piece is taken as
// it is. Refuses a longer text with bytes that are no character of the code
// page (it cannot be cut soundly) and says at which byte in `error`.
std::optional<std::vector<std::span<const std::uint8_t>>> CutText(std::span<const std::uint8_t> text,
                                                                  TextCodepage codepage, std::size_t maxBytes,
                                                                  std::string* error = nullptr);

}  // namespace torvik
