#pragma once
#include <optional>
#include <string>

namespace torvik {

// The firmware version an update is asked for, judged once when it is asked
// for: as typed or selected, and its bytes in the wire's code page.
struct ChosenVersion {
    std::u16string text;
    // Nothing when the code page cannot express every character of `text`:
    // such a name would name another version to the server.
    std::optional<std::string> wire;

    friend bool operator==(const ChosenVersion&, const ChosenVersion&) = default;
};

// `text` and its wire bytes, converted exactly or not at all.
ChosenVersion ChooseVersion(std::u16string text);

}  // namespace torvik
