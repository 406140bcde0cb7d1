#pragma once
// The part of FTDI's D2XX library the device link calls, declared from its
// documented signatures. The library is loaded at run time; nothing of the
// vendor's is compiled or linked in.
#include <windows.h>

namespace torvik::d2xx {

using FT_HANDLE = PVOID;
using FT_STATUS = ULONG;

inline constexpr FT_STATUS FT_OK = 0;
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_INVALID_PARAMETER = 6;

inline constexpr DWORD FT_LIST_NUMBER_ONLY = 0x80000000;
// With FT_OPEN_BY_SERIAL_NUMBER or FT_OPEN_BY_DESCRIPTION: arg1 is the
// device's index, arg2 a buffer of at least 64 chars for the text.
inline constexpr DWORD FT_LIST_BY_INDEX = 0x40000000;
inline constexpr DWORD kListTextChars = 64;
inline constexpr DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr DWORD FT_OPEN_BY_DESCRIPTION = 2;

inline constexpr UCHAR FT_BITS_8 = 8;
inline constexpr UCHAR FT_STOP_BITS_1 = 0;
inline constexpr UCHAR FT_PARITY_NONE = 0;

inline constexpr ULONG FT_PURGE_RX = 1;
inline constexpr ULONG FT_PURGE_TX = 2;

using ListDevicesFn = FT_STATUS(WINAPI*)(PVOID arg1, PVOID arg2, DWORD flags);
using OpenExFn = FT_STATUS(WINAPI*)(PVOID arg1, DWORD flags, FT_HANDLE* handle);
using SetDataCharacteristicsFn = FT_STATUS(WINAPI*)(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits, UCHAR parity);
using SetBaudRateFn = FT_STATUS(WINAPI*)(FT_HANDLE handle, ULONG baudRate);
using SetLatencyTimerFn = FT_STATUS(WINAPI*)(FT_HANDLE handle, UCHAR timer);
using PurgeFn = FT_STATUS(WINAPI*)(FT_HANDLE handle, ULONG mask);
using GetStatusFn = FT_STATUS(WINAPI*)(FT_HANDLE handle, LPDWORD amountInRxQueue, LPDWORD amountInTxQueue,
                                       LPDWORD eventStatus);
using ReadFn = FT_STATUS(WINAPI*)(FT_HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesReturned);
using WriteFn = FT_STATUS(WINAPI*)(FT_HANDLE handle, LPVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten);
using CloseFn = FT_STATUS(WINAPI*)(FT_HANDLE handle);

}  // namespace torvik::d2xx
