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

// One update as it was asked for.
struct UpdateRequest {
    UpdateMode mode;
    ChosenVersion version;

    friend bool operator==(const UpdateRequest&, const UpdateRequest&) = default;
};

}  // namespace torvik
