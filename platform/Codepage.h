#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace torvik {

// The code page of the 8-bit texts on both wires: the catalogue's records and
// version names, the version sent back to the server, the interface's identity
// texts. One deployment uses one, fixed when the tool is built (the CMake
// setting TORVIK_TEXT_CODEPAGE), so every installation reads the vendor's
// server alike. `number` is the Windows code page number and `iconvName` the
// name iconv knows it by; {0, ""} is the machine's own: the character set of
// the process locale (set with setlocale(LC_ALL, "") at start-up) on Linux,
// the ANSI code page (CP_ACP) on Windows.
struct WireCodepage {
    unsigned number = 0;
    const char* iconvName = "";
};

// The code page this build was made with.
WireCodepage BuildWireCodepage();
// The code page the conversions below use: the build's, unless a test has
// chosen another.
WireCodepage CurrentWireCodepage();
// Converts as a build made with `codepage` would; nullopt goes back to the
// build's own. For tests, and for a command started in the C locale
// (KeepWireTextsReadableInCLocale in Console.h).
void OverrideWireCodepage(std::optional<WireCodepage> codepage);

// Decodes wire text. Never stops early: every byte that cannot be read in the
// code page (or an incomplete character at the end) becomes '?'.
std::u16string AnsiToWide(std::string_view text);
// Encodes wire text; each character the code page cannot express becomes '?'.
std::string WideToAnsi(std::u16string_view text);
// Encodes wire text only when the code page expresses every character of it;
// nullopt otherwise.
std::optional<std::string> WideToAnsiExactly(std::u16string_view text);

}  // namespace torvik
