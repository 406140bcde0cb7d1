#pragma once
#include <string>
#include <vector>

namespace torvik {

// The command line's text in and out: arguments as UTF-8 whatever the
// system's code page, and a console that shows UTF-8 and cursor movement.

// The program's arguments after the program name, as UTF-8 (Windows reads
// them from the wide command line; elsewhere they are taken as they are).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes standard output take UTF-8 and terminal control sequences where the
// console needs telling (Windows); nothing elsewhere.
void PrepareConsoleOutput();

// Whether standard output is a terminal (not a pipe or a file).
bool StandardOutputIsTerminal();

}  // namespace torvik
