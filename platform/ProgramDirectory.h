#pragma once
#include <string>

namespace torvik {

// Directory of the running program with its trailing '/', or empty when the
// path has no separator. Files written "beside the program" go here.
std::string ProgramDirectory();

// Makes ProgramDirectory() return `directory` (with its trailing '/') from now
// on; an empty text restores the real one. For tests that must not write
// beside the test binary.
void OverrideProgramDirectory(std::string directory);

}  // namespace torvik
