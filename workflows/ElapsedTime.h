#pragma once
#include <cstdint>

namespace torvik {

struct ElapsedTime {
    std::uint32_t minutes = 0;
    std::uint32_t seconds = 0;
};

// Minutes and seconds between two tick readings; a wrap of the tick count
// does no harm.
constexpr ElapsedTime ElapsedBetween(std::uint32_t startTick, std::uint32_t nowTick) {
    const std::uint32_t e = nowTick - startTick;
    return ElapsedTime{e / 60000u, (e / 1000u) % 60u};
}

}  // namespace torvik
