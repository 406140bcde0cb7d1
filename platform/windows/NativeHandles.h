#pragma once
#include <winsock2.h>
#include <windows.h>

#include "platform/UniqueHandle.h"

namespace torvik {

// A Win32 file (or other kernel object) handle.
struct Win32HandleTraits {
    using Native = HANDLE;
    static Native Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Native handle) noexcept { ::CloseHandle(handle); }
};
using Win32Handle = UniqueHandle<Win32HandleTraits>;

// A Winsock socket.
struct SocketTraits {
    using Native = SOCKET;
    static constexpr Native Invalid() noexcept { return INVALID_SOCKET; }
    static void Close(Native socket) noexcept { ::closesocket(socket); }
};
using UniqueSocket = UniqueHandle<SocketTraits>;

}  // namespace torvik
