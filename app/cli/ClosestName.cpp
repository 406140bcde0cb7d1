/*
 * Suggests a name for a mistyped word. It first looks for the single nearest name within an edit
 * budget, then falls back to the single name the typed text begins.
 */
#include "app/cli/ClosestName.h"

#include <algorithm>

namespace torvik::cli {
namespace {

// Edits from `a` to `b`, a swap of neighbours counting as one.
std::size_t Distance(std::string_view a, std::string_view b) {
    // d[i][j] holds the edits between the first i characters of a and the first j of b. The extra
    // row below lets an adjacent swap cost one, so "ab" to "ba" gives 1 rather than 2.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> ClosestName(std::string_view typed, const std::vector<std::string>& names) {
    // The budget is a third of the typed length, at least one: "updat" (5) allows 1, "verions" (7)
    // allows 2.
    const std::size_t allowed = std::max<std::size_t>(1, typed.size() / 3);
    std::optional<std::string> best;
    // Starting one past the budget means only names within it can become best.
    std::size_t bestDistance = allowed + 1;
    bool tie = false;
    for (const std::string& name : names) {
        const std::size_t distance = Distance(typed, name);
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
            tie = false;
        } else if (distance == bestDistance && best != name) {
            tie = true;
        }
    }
    if (best && !tie) return best;
    std::optional<std::string> begun;
    for (const std::string& name : names) {
        // The prefix fallback needs at least two typed characters. Repeated entries of one name
        // are still a single match.
        if (typed.size() < 2 || !name.starts_with(typed)) continue;
        if (begun && *begun != name) return std::nullopt;
        begun = name;
    }
    return begun;
}

}  // namespace torvik::cli
