#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/RandomKey.h"

namespace torvik {

// One request field as the record holds it: its bytes and its recorded length.
struct PacketField {
    const std::uint8_t* data = nullptr;
    std::int32_t length = 0;
};

// The request packet of an exchange: length word, resume offset, field count,
// field lengths, field bytes, 16-byte key, closing 0.
struct RequestPacket {
    std::vector<std::uint8_t> bytes;
    // The length the header announces (29 + 4n + sum of lengths) and the
    // bytes the fields actually fill; they differ only for a negative length,
    // and such a packet is not built (bytes stays empty).
    std::int64_t announcedLength = 0;
    std::int64_t laidDownLength = 0;

    bool Built() const { return !bytes.empty(); }
    void SetResumeOffset(std::uint32_t offset);
    void SetKey(const RandomKey& key);
};

RequestPacket BuildRequestPacket(std::span<const PacketField> fields);

}  // namespace torvik
