/*
 * Console helpers for POSIX: they pass arguments through as bytes, ignore SIGPIPE, test for and
 * measure the terminal, and switch the wire texts to UTF-8 under a plain-ASCII locale.
 */
#include "platform/Console.h"

#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "platform/Codepage.h"

namespace torvik {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    // Starts at 1 to skip the program's name; the bytes are taken as they are.
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

void PrepareConsoleOutput() { ::signal(SIGPIPE, SIG_IGN); }

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int StandardErrorColumns() {
    winsize size{};
    // 0 when standard error is not a terminal or the size cannot be read.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

void KeepWireTextsReadableInCLocale() {
    // A character set chosen by the build always wins.
    if (*BuildWireCodepage().iconvName != '\0') return;
    const char* codeset = ::nl_langinfo(CODESET);
    // "ANSI_X3.4-1968" is glibc's codeset name for ASCII in the C locale.
    const bool ascii = codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
                       std::strcmp(codeset, "ASCII") == 0;
    if (ascii) OverrideWireCodepage(WireCodepage{65001, "UTF-8"});
}

}  // namespace torvik
