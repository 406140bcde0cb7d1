/*
 * Wraps Windows CNG algorithm, hash and key handles in CUniqueHandle, so each one is released by
 * its own CNG close or destroy call. It also opens algorithm providers straight into such a
 * wrapper.
 */
#pragma once
#include <windows.h>
#include <bcrypt.h>

#include "platform/UniqueHandle.h"

namespace torvik::cng {

// For these traits a null handle marks an empty wrapper, and closing the provider passes flags 0.
struct AlgorithmTraits {
    using Native = BCRYPT_ALG_HANDLE;
    static constexpr Native Invalid() noexcept { return nullptr; }
    static void Close(Native handle) noexcept { ::BCryptCloseAlgorithmProvider(handle, 0); }
};
struct HashTraits {
    using Native = BCRYPT_HASH_HANDLE;
    static constexpr Native Invalid() noexcept { return nullptr; }
    static void Close(Native handle) noexcept { ::BCryptDestroyHash(handle); }
};
struct KeyTraits {
    using Native = BCRYPT_KEY_HANDLE;
    static constexpr Native Invalid() noexcept { return nullptr; }
    static void Close(Native handle) noexcept { ::BCryptDestroyKey(handle); }
};

using Algorithm = CUniqueHandle<AlgorithmTraits>;
using Hash = CUniqueHandle<HashTraits>;
using Key = CUniqueHandle<KeyTraits>;

// NTSTATUS is signed: success and informational codes are non-negative, while warnings and errors
// are negative.
inline bool Succeeded(NTSTATUS status) { return status >= 0; }

// The provider of `name` (a BCRYPT_..._ALGORITHM); invalid when CNG has none.
inline Algorithm OpenAlgorithm(LPCWSTR name) {
    BCRYPT_ALG_HANDLE handle = nullptr;
    // Asks for the default implementation (a null name) with no flags. On failure the handle is
    // not wrapped, and an empty Algorithm is returned instead.
    if (!Succeeded(::BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0))) return Algorithm();
    return Algorithm(handle);
}

}  // namespace torvik::cng
