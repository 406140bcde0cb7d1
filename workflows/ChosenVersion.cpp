/*
 * Pairs a chosen version's text with its exact code-page bytes, or with nothing.
 */
#include "workflows/ChosenVersion.h"

#include <utility>

#include "platform/Codepage.h"

namespace torvik {

ChosenVersion ChooseVersion(std::u16string text) {
    std::optional<std::string> wire = WideToAnsiExactly(text);
    return ChosenVersion{std::move(text), std::move(wire)};
}

}  // namespace torvik
