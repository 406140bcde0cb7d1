#pragma once
#include <string>
#include <string_view>

namespace torvik {

// Conversion between UTF-16 and the 8-bit character set of the process locale
// (set with setlocale(LC_ALL, "") at start-up). Bytes or characters the
// character set cannot express become '?'.
std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);

}  // namespace torvik
