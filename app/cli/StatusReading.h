#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace torvik::cli {

// What a script wants from the workflows' status texts.

// The step number of a numbered failure text ("更新失败.(30)" gives 30);
// nothing for any other text.
std::optional<int> FailureNumber(std::u16string_view text);

// The stage a status text announces: "device-info", "catalogue", "part-one",
// "part-two", "log" or "done"; empty for a text that announces none (the
// stage stays what it was).
std::string StageOf(std::u16string_view text);

}  // namespace torvik::cli
