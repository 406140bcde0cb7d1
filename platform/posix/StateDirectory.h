#pragma once
#include <string>

namespace torvik {

// The user's state folder for the tool, with its trailing '/', given
// $XDG_STATE_HOME (may be empty) and the home folder:
// $XDG_STATE_HOME/TorvikUpdateTool/, else ~/.local/state/TorvikUpdateTool/;
// empty when neither is an absolute path.
std::string PickStateDirectory(const std::string& stateHome, const std::string& home);

}  // namespace torvik
