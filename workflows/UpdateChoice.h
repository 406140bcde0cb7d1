#pragma once

#include "workflows/ChosenVersion.h"

namespace torvik {

// Which parts an update writes beside part one, chosen by the button that
// started it.
struct UpdateMode {
    bool updateFontLibrary = false;  // part two
    bool updateParameters = false;   // the parameter part

    friend bool operator==(const UpdateMode&, const UpdateMode&) = default;
};

// One update as the user chose it: the parts and the version. (The wire's
// UpdateRequest is one request to the server.)
struct UpdateChoice {
    UpdateMode mode;
    ChosenVersion version;

    friend bool operator==(const UpdateChoice&, const UpdateChoice&) = default;
};

}  // namespace torvik
