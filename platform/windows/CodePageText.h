#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace torvik {

// Windows code page numbers the tool names.
inline constexpr unsigned kCodePageAnsi = 0;  // CP_ACP: the system's ANSI code page
inline constexpr unsigned kCodePageUtf8 = 65001;
inline constexpr unsigned kCodePageGb18030 = 54936;

// MultiByteToWideChar: every byte that starts no valid character becomes '?'
// and decoding goes on with the next byte.
std::u16string CodePageToWide(std::string_view text, unsigned codePage);
// WideCharToMultiByte: what the code page cannot express becomes its default
// character, '?'.
std::string WideToCodePage(std::u16string_view text, unsigned codePage);
// WideCharToMultiByte only when the code page expresses every character as it
// is (no default character, no best-fit look-alike); nullopt otherwise. Uses
// only the flags the code page takes (CP_ACP counts as the code page it
// stands for).
std::optional<std::string> WideToCodePageExactly(std::u16string_view text, unsigned codePage);

// Paths travel through the portable code as UTF-8 and reach the system wide.
std::wstring WidePath(std::string_view utf8);
std::string Utf8Path(std::wstring_view wide);

}  // namespace torvik
