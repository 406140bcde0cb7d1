#pragma once
#include <string>
#include <vector>

namespace torvik {

// The command line's text in and out: arguments as UTF-8 whatever the
// system's code page, and a console that shows UTF-8 and cursor movement.

// The program's arguments after the program name, as UTF-8 (Windows reads
// them from the wide command line; elsewhere they are taken as they are).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes standard output and standard error take UTF-8 and terminal control
// sequences where the console needs telling (Windows: std::cout and
// std::cerr on a console write to it directly), and makes a write to
// a reader that has gone fail instead of ending the program (SIGPIPE
// ignored on POSIX).
void PrepareConsoleOutput();

// Whether standard output is a terminal (not a pipe or a file).
bool StandardOutputIsTerminal();
// Whether standard error is a terminal.
bool StandardErrorIsTerminal();
// The width in columns of the terminal standard error shows on, read afresh
// (it follows a resized window); 0 when it is no terminal or does not say.
int StandardErrorColumns();

// Keeps the wire texts readable in a program started in the C locale, as
// cron and systemd start it: a build that reads them in the machine's own
// character set reads them in UTF-8, the system's, where the locale offers
// only ASCII. Nothing on Windows, whose ANSI code page no locale changes.
void KeepWireTextsReadableInCLocale();

}  // namespace torvik
