#include "platform/RandomKey.h"

#include <windows.h>
#include <bcrypt.h>

#include <random>

namespace torvik {

RandomKey NewRandomKey() {
    RandomKey key{};
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, key.data(), static_cast<ULONG>(key.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
        // No CNG provider: the C runtime's source, which asks the system too.
        std::random_device device;
        for (auto& byte : key) byte = static_cast<std::uint8_t>(device());
    }
    return key;
}

}  // namespace torvik
