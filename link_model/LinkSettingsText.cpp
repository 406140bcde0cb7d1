/*
 * Turns "RATE,DELAY" text into LinkSettings, and settings back into a report line. Parsing splits
 * at the first comma, reads the rate with an optional k, M or G suffix, reads the delay as whole
 * milliseconds, and uses that delay for both the set-up and the reply.
 */
#include "link_model/LinkSettingsText.h"

#include <charconv>
#include <limits>

namespace torvik {
namespace {

// A whole decimal number, the whole text and nothing else.
std::optional<std::uint64_t> Whole(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars skips no leading space and takes no sign for an unsigned value, and stop != end
    // refuses trailing text such as "10ms".
    if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> Rate(std::string_view text) {
    std::uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'k':
                unit = 1'000;
                break;
            case 'M':
                unit = 1'000'000;
                break;
            case 'G':
                unit = 1'000'000'000;
                break;
            default:
                break;
        }
        // Only a known suffix is dropped, so "256x" keeps its x and fails in Whole.
        if (unit != 1) text.remove_suffix(1);
    }
    const auto number = Whole(text);
    // Comparing with the limit divided by the unit keeps the product from overflowing: with G, at
    // most 10 passes, so 10G is the highest rate.
    if (!number || *number > kMaxLinkBitsPerSecond / unit) return std::nullopt;
    return *number * unit;
}

std::string RateText(std::uint64_t bitsPerSecond) {
    if (bitsPerSecond == 0) return "no rate limit";
    const struct {
        std::uint64_t unit;
        const char* name;
    } units[] = {{1'000'000'000, "Gbit/s"}, {1'000'000, "Mbit/s"}, {1'000, "kbit/s"}, {1, "bit/s"}};
    for (const auto& u : units) {
        // The largest unit that divides the rate exactly is chosen: 1,500,000 leaves 500,000 over
        // a million but nothing over a thousand, giving "1500 kbit/s".
        if (bitsPerSecond % u.unit == 0) return std::to_string(bitsPerSecond / u.unit) + " " + u.name;
    }
    // The bit/s entry divides every rate, so the loop returns before this line.
    return {};
}

}  // namespace

std::optional<LinkSettings> ParseLinkSettings(std::string_view text) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto rate = Rate(text.substr(0, comma));
    // Everything after the first comma must be one number, so a second comma fails.
    const auto delay = Whole(text.substr(comma + 1));
    using Ms = std::chrono::milliseconds;
    // The delay must fit the millisecond count's type before the cast below.
    if (!rate || !delay || *delay > static_cast<std::uint64_t>(std::numeric_limits<Ms::rep>::max())) {
        return std::nullopt;
    }
    LinkSettings settings;
    settings.bitsPerSecond = *rate;
    settings.connectDelay = Ms(static_cast<Ms::rep>(*delay));
    settings.replyDelay = settings.connectDelay;
    return settings;
}

std::string LinkSettingsText(const LinkSettings& settings) {
    const auto connect = std::to_string(settings.connectDelay.count());
    const auto reply = std::to_string(settings.replyDelay.count());
    // Equal delays, which parsing always gives, are written once.
    return RateText(settings.bitsPerSecond) + ", +" +
           (connect == reply ? connect + " ms per connection and per reply"
                             : connect + " ms per connection, +" + reply + " ms per reply");
}

}  // namespace torvik
