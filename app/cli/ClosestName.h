#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::cli {

// The name among `names` that `typed` most likely meant, for a "Did you
// mean" hint: the one fewest edits away (a letter added, left out, changed,
// or two neighbours swapped), when that is at most a third of the typed
// length (at least one edit); else the only name `typed` begins. Nothing
// when no name is that close or two are equally close.
std::optional<std::string> ClosestName(std::string_view typed, const std::vector<std::string>& names);

}  // namespace torvik::cli
