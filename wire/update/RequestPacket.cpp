#include "wire/update/RequestPacket.h"

#include <algorithm>

#include "wire/ByteOrder.h"

namespace torvik {
namespace {

constexpr std::size_t kResumeOffsetAt = 4;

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
    const auto fixed = static_cast<std::int64_t>(kRequestFixedBytes);
    packet.announcedLength = fixed + 4 * n + sum;
    packet.laidDownLength = fixed + 4 * n + filled;
    // Sized from what is really laid down, so a negative length can never make
    // the fields overrun the packet; such a request is refused by the caller.
    if (packet.announcedLength != packet.laidDownLength) return packet;

    packet.bytes.assign(static_cast<std::size_t>(packet.laidDownLength), 0);
    std::span<std::uint8_t> out(packet.bytes);
    WriteLittleEndian32(out, 0, static_cast<std::uint32_t>(packet.announcedLength));
    WriteLittleEndian32(out, kResumeOffsetAt, 0);
    WriteLittleEndian32(out, 8, static_cast<std::uint32_t>(n));
    std::size_t at = kRequestHeadBytes;
    for (const auto& f : fields) {
        WriteLittleEndian32(out, at, static_cast<std::uint32_t>(f.length));
        at += 4;
    }
    for (const auto& f : fields) {
        if (f.length <= 0 || f.data == nullptr) continue;
        std::copy_n(f.data, f.length, out.begin() + static_cast<std::ptrdiff_t>(at));
        at += static_cast<std::size_t>(f.length);
    }
    // Key (filled per attempt) and the closing 0 follow.
    return packet;
}

void RequestPacket::SetResumeOffset(std::uint32_t offset) {
    if (bytes.size() >= kRequestFixedBytes) WriteLittleEndian32(bytes, kResumeOffsetAt, offset);
}

void RequestPacket::SetKey(std::span<const std::uint8_t, kRequestKeyBytes> key) {
    if (bytes.size() >= kRequestFixedBytes)
        std::copy(key.begin(), key.end(), bytes.end() - static_cast<std::ptrdiff_t>(kRequestKeyBytes + 1));
}

}  // namespace torvik
