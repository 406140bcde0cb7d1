#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace torvik::cli {

// How many terminal columns UTF-8 `text` takes: two for a wide (East Asian)
// character such as the status texts' Chinese, none for a control character
// or a combining mark, one for the rest.
std::size_t TextColumns(std::string_view text);

// The longest start of `text` that takes at most `columns` columns, cut
// between whole characters.
std::string FitColumns(std::string_view text, std::size_t columns);

}  // namespace torvik::cli
