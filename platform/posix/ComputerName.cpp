/*
 * Reads the host name, converts it from the locale's character set to UTF-16 and returns it as
 * little-endian bytes; empty when the name cannot be read.
 */
#include "platform/ComputerName.h"

#include <unistd.h>

#include <climits>
#include <string>

#include "platform/posix/LocaleText.h"

namespace torvik {

std::vector<std::uint8_t> ComputerNameUtf16Le() {
    char name[HOST_NAME_MAX + 1] = {};
    // The array is zeroed and one byte is held back, so the name stays NUL-terminated even when it
    // is cut.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    const std::u16string wide = LocaleToWide(name);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(wide.size() * 2);
    for (char16_t unit : wide) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

}  // namespace torvik
