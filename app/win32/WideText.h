#pragma once
#include <string>
#include <string_view>

namespace torvik {

// Windows' wide characters are UTF-16 code units, as the dialog's texts are.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

inline std::u16string FromWide(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

}  // namespace torvik
