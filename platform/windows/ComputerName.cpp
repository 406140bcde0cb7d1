/*
 * Returns the computer's NetBIOS name as UTF-16LE bytes with no terminator, low byte first, or
 * empty when the system call fails; for example "PC" gives 50 00 43 00.
 */
#include "platform/ComputerName.h"

#include <windows.h>

namespace torvik {

std::vector<std::uint8_t> ComputerNameUtf16Le() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &length)) return {};
    std::vector<std::uint8_t> bytes;
    bytes.reserve(length * 2u);
    for (DWORD i = 0; i < length; ++i) {
        const auto unit = static_cast<std::uint16_t>(name[i]);
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

}  // namespace torvik
