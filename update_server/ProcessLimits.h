#pragma once
#include <cstddef>
#include <cstdint>

namespace torvik {

// Descriptors the server keeps for itself beyond its client connections:
// the listeners, the log, the poller, repository files during a reload.
inline constexpr std::uint64_t kReservedDescriptors = 32;

// The connection cap that fits `openFiles` descriptors: `wanted`, or less
// when the limit would not hold that many connections.
constexpr std::size_t ConnectionCapFor(std::size_t wanted, std::uint64_t openFiles) {
    const std::uint64_t room = openFiles > 2 * kReservedDescriptors ? openFiles - kReservedDescriptors : openFiles / 2;
    return room < wanted ? static_cast<std::size_t>(room) : wanted;
}

}  // namespace torvik
