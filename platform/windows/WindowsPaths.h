#pragma once
#include <string>

namespace torvik {

// The running program's folder, however long its path, with its trailing
// backslash; empty when the system does not say. Never overridden by tests.
std::wstring ExecutableDirectory();

// Where the files written "beside the program" go on Windows, with its
// trailing backslash: the program's folder when the user may write there,
// else (an installed program under Program Files) the folder TorvikUpdateTool
// in the user's local application data. Empty when neither is known.
std::string PickWindowsOutputDirectory(const std::string& programDirectory, bool programDirectoryWritable,
                                       const std::string& localAppData);

}  // namespace torvik
