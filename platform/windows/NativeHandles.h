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
using Win32Handle = CUniqueHandle<Win32HandleTraits>;

// A process or thread handle: null, not INVALID_HANDLE_VALUE, when there is none.
using UniqueKernelObject = CUniqueHandle<NullableHandleTraits<HANDLE, ::CloseHandle>>;

// A Winsock socket.
struct SocketTraits {
    using Native = SOCKET;
    static constexpr Native Invalid() noexcept { return INVALID_SOCKET; }
    static void Close(Native socket) noexcept { ::closesocket(socket); }
};
using UniqueSocket = CUniqueHandle<SocketTraits>;

// A loaded DLL.
using UniqueModule = CUniqueHandle<NullableHandleTraits<HMODULE, ::FreeLibrary>>;

// A GDI font.
using UniqueFont = CUniqueHandle<NullableHandleTraits<HFONT, ::DeleteObject>>;

// The screen's device context, from GetDC(nullptr).
struct ScreenDcTraits {
    using Native = HDC;
    static constexpr Native Invalid() noexcept { return nullptr; }
    static void Close(Native dc) noexcept { ::ReleaseDC(nullptr, dc); }
};
using UniqueScreenDc = CUniqueHandle<ScreenDcTraits>;

}  // namespace torvik
