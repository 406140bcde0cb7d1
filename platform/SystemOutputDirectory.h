#pragma once
#include <string>

namespace torvik {

// The platform's answer behind ProgramDirectory(), worked out afresh (and
// the folder created) on every call.
std::string SystemOutputDirectory();

}  // namespace torvik
