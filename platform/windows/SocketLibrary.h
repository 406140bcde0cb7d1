#pragma once
#include <cstdint>
#include <optional>

namespace torvik {

// The Windows Sockets version StartSocketLibrary asks for (MAKEWORD order:
// major in the low byte), so a test can make the start fail; nullopt goes
// back to 2.2. Either way the next start calls WSAStartup again. For tests.
void OverrideSocketLibraryVersion(std::optional<std::uint16_t> version);

}  // namespace torvik
