// The wire texts' code page: the build's, or one a test chose.
#include <mutex>

#include "platform/Codepage.h"

#ifndef TORVIK_TEXT_CODEPAGE
#define TORVIK_TEXT_CODEPAGE 0
#endif
#ifndef TORVIK_TEXT_CODEPAGE_ICONV
#define TORVIK_TEXT_CODEPAGE_ICONV ""
#endif

namespace torvik {
namespace {

std::mutex overrideMutex;
std::optional<WireCodepage> overrideCodepage;

}  // namespace

WireCodepage BuildWireCodepage() { return {TORVIK_TEXT_CODEPAGE, TORVIK_TEXT_CODEPAGE_ICONV}; }

WireCodepage CurrentWireCodepage() {
    std::lock_guard lock(overrideMutex);
    return overrideCodepage.value_or(BuildWireCodepage());
}

void OverrideWireCodepage(std::optional<WireCodepage> codepage) {
    std::lock_guard lock(overrideMutex);
    overrideCodepage = codepage;
}

}  // namespace torvik
