#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace torvik::cli {

// UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
// UTF-8 as UTF-16; nothing when `text` is not valid UTF-8.
std::optional<std::u16string> FromUtf8(std::string_view text);

}  // namespace torvik::cli
