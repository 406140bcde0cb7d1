#pragma once
#include <string>

namespace torvik {

// Where the files written "beside the program" go, with its trailing '/': the
// running program's directory, or, when the user cannot write there (an
// installed program in /usr/bin), the per-user data directory
// $XDG_DATA_HOME/TorvikUpdateTool (~/.local/share/TorvikUpdateTool), created on
// first use. Empty when neither can be found.
std::string ProgramDirectory();

// The choice ProgramDirectory() makes, given the program's directory, whether
// the user may write there, $XDG_DATA_HOME (may be empty) and the home directory.
std::string PickOutputDirectory(const std::string& programDirectory, bool programDirectoryWritable,
                                const std::string& dataHome, const std::string& home);

// The folders a command-line program chooses its files' places from: the
// running program's folder (with its trailing separator) and whether the
// user may write there, and the user's state folder for the tool
// ($XDG_STATE_HOME/TorvikUpdateTool/, by default ~/.local/state/...; on
// Windows %LOCALAPPDATA%\TorvikUpdateTool\), not created here. Empty texts
// for what the system does not say.
struct ProgramFolders {
    std::string program;
    bool programWritable = false;
    std::string state;
};
ProgramFolders SystemProgramFolders();

// Makes ProgramDirectory() return `directory` (with its trailing '/') from now
// on; an empty text restores the real one. For tests that must not write
// beside the test binary.
void OverrideProgramDirectory(std::string directory);

}  // namespace torvik
