#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "link_model/LinkSettings.h"

namespace torvik {

// "RATE,DELAY" as the benchmarks take it: RATE in bits per second, a whole
// number with an optional k, M or G (thousands, millions, billions: 256k,
// 1M), 0 for no limit; DELAY in whole milliseconds, added to each
// connection's set-up and to each reply. Nothing when the text is not that or
// the rate is above kMaxLinkBitsPerSecond.
std::optional<LinkSettings> ParseLinkSettings(std::string_view text);

// The rate and the delays for a report line, e.g. "1 Mbit/s, +100 ms per
// connection and per reply".
std::string LinkSettingsText(const LinkSettings& settings);

}  // namespace torvik
