#pragma once
#include <filesystem>

namespace torvik::test {

// The tool runs under the user's locale (setlocale(LC_ALL, "")); tests check
// that one with a decimal comma changes nothing. Makes such a locale the
// LC_NUMERIC one, building it in `scratch` when the system has none
// installed; false when none can be had.
bool UseDecimalCommaLocale(const std::filesystem::path& scratch);

}  // namespace torvik::test
