/*
 * Models when a USB-serial chip hands an answer to the host. WireTime gives the line time of a
 * byte count, and ChipPackets uses it to cut an answer into pieces with due times.
 */
#include "simulator/ChipTiming.h"

#include <algorithm>
#include <cstdint>

#include "wire/device/LineSettings.h"

namespace torvik {
namespace {

// Data bytes of one USB packet of the chip.
constexpr std::size_t kPacketData = 62;
constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;

}  // namespace

std::chrono::nanoseconds WireTime(std::size_t bytes) {
    return std::chrono::nanoseconds(
        static_cast<std::int64_t>(bytes * kLineBitsPerByte * kNanosecondsPerSecond / kLineBaud));
}

std::vector<ChipPacket> ChipPackets(std::size_t bytes, std::optional<std::chrono::milliseconds> latency) {
    if (bytes == 0) return {};
    if (!latency) return {ChipPacket{0, bytes, WireTime(bytes)}};
    std::vector<ChipPacket> packets;
    for (std::size_t at = 0; at < bytes; at += kPacketData) {
        const std::size_t n = std::min(kPacketData, bytes - at);
        const std::chrono::nanoseconds filled = WireTime(at + n);
        // For example, 130 bytes with a latency timer give pieces at 0, 62 and 124; the first two
        // are due when filled, the 6-byte rest at the later of its last byte in and the timer run
        // from byte 125.
        const std::chrono::nanoseconds timedOut = WireTime(at + 1) + *latency;
        packets.push_back(ChipPacket{at, n, n == kPacketData ? filled : std::max(filled, timedOut)});
    }
    return packets;
}

}  // namespace torvik
