#include "tests/support/DecimalCommaLocale.h"

#include <clocale>
#include <cstdlib>
#include <string>

namespace torvik::test {

// Switches LC_NUMERIC to a locale that writes decimal commas. It uses an installed one if any,
// else a de_DE locale built by localedef into scratch and loaded through LOCPATH, which is unset
// again afterwards.
bool UseDecimalCommaLocale(const std::filesystem::path& scratch) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr) return true;
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (scratch / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    ::setenv("LOCPATH", scratch.c_str(), 1);
    const bool ok = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    ::unsetenv("LOCPATH");
    return ok;
}

}  // namespace torvik::test
