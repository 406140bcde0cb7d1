#include "tests/support/DecimalCommaLocale.h"

#include <clocale>

namespace torvik::test {

// Every Windows C runtime knows these locales; nothing needs building.
bool UseDecimalCommaLocale(const std::filesystem::path&) {
    for (const char* name : {"German_Germany.1252", "de-DE", "French_France.1252"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr) return true;
    return false;
}

}  // namespace torvik::test
