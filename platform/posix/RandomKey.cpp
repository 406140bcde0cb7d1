/*
 * Fills a RandomKey from the kernel's getrandom, carrying on after signals and short reads. If
 * getrandom fails, the bytes still unfilled are topped up from std::random_device.
 */
#include "platform/RandomKey.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <random>

namespace torvik {

RandomKey NewRandomKey() {
    RandomKey key{};
    std::size_t filled = 0;
    while (filled < key.size()) {
        const ssize_t got = getrandom(key.data() + filled, key.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            break;
        }
    }
    if (filled < key.size()) {
        // No getrandom (very old kernel): the device's own entropy source.
        std::random_device device;
        // Each call gives an unsigned int, and only its low byte is kept.
        for (std::size_t i = filled; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(device());
    }
    return key;
}

}  // namespace torvik
