#include "server/RequestPacket.h"

#include <algorithm>

namespace torvik {
namespace {

constexpr std::size_t kFixedBytes = 29;  // length, offset, count, key, closing 0

void PutWord(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

RequestPacket BuildRequestPacket(std::span<const PacketField> fields) {
    RequestPacket packet;
    std::int64_t sum = 0;
    std::int64_t filled = 0;
    for (const auto& f : fields) {
        sum += f.length;
        if (f.length > 0) filled += f.length;
    }
    const auto n = static_cast<std::int64_t>(fields.size());
    packet.announcedLength = static_cast<std::int64_t>(kFixedBytes) + 4 * n + sum;
    packet.laidDownLength = static_cast<std::int64_t>(kFixedBytes) + 4 * n + filled;
    // Sized from what is really laid down, so a negative length can never make
    // the fields overrun the packet; such a request is refused by the caller.
    if (packet.announcedLength != packet.laidDownLength) return packet;

    packet.bytes.assign(static_cast<std::size_t>(packet.laidDownLength), 0);
    std::uint8_t* out = packet.bytes.data();
    PutWord(out, static_cast<std::uint32_t>(packet.announcedLength));
    PutWord(out + 4, 0);
    PutWord(out + 8, static_cast<std::uint32_t>(n));
    std::size_t at = 12;
    for (const auto& f : fields) {
        PutWord(out + at, static_cast<std::uint32_t>(f.length));
        at += 4;
    }
    for (const auto& f : fields) {
        if (f.length <= 0 || f.data == nullptr) continue;
        std::copy_n(f.data, f.length, out + at);
        at += static_cast<std::size_t>(f.length);
    }
    // Key (filled per attempt) and the closing 0 follow.
    return packet;
}

void RequestPacket::SetResumeOffset(std::uint32_t offset) {
    if (bytes.size() >= kFixedBytes) PutWord(bytes.data() + 4, offset);
}

void RequestPacket::SetKey(const RandomKey& key) {
    if (bytes.size() >= kFixedBytes) std::copy(key.begin(), key.end(), bytes.end() - 17);
}

}  // namespace torvik
