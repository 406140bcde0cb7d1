/*
 * Supplies Winsock's codes for the errors the tests expect, and reports that a reset after data
 * fails the receive unless ntdll exports wine_get_version.
 */
#include "tests/support/NetErrors.h"

#include <winsock2.h>
#include <windows.h>

namespace torvik::test {

NetErrorNumbers NetErrors() { return {WSAEINVAL, WSAECONNREFUSED, WSAECONNRESET, WSAETIMEDOUT}; }

bool ResetAfterDataFailsTheReceive() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

}  // namespace torvik::test
