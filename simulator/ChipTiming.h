#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace torvik {

// Time of `bytes` bytes on a 115200-baud line, 10 bits each.
std::chrono::nanoseconds WireTime(std::size_t bytes);

// One piece of an answer as the USB-serial chip hands it to the host.
struct ChipPacket {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::chrono::nanoseconds due{};  // from the moment the answer starts on the line
};

// How the chip hands on an answer of `bytes` bytes. Without a latency timer,
// as one piece once its last byte is in. With one, whole packets of 62 bytes
// as soon as they are filled and the rest once the timer has run from its
// first byte (and not before its last byte is in).
std::vector<ChipPacket> ChipPackets(std::size_t bytes, std::optional<std::chrono::milliseconds> latency);

}  // namespace torvik
