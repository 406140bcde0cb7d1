#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire/update/ServerLimits.h"

namespace torvik {

// The 16-byte key of one attempt; the reply to it is masked with it.
using RequestKey = std::array<std::uint8_t, kRequestKeyBytes>;

// ---- The client's end: building a packet.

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
    void SetKey(std::span<const std::uint8_t, kRequestKeyBytes> key);
};

RequestPacket BuildRequestPacket(std::span<const PacketField> fields);

// ---- A server's end: taking a packet apart.

struct ParsedRequest {
    std::uint32_t resumeOffset = 0;
    std::vector<std::vector<std::uint8_t>> fields;
    RequestKey key{};
};

// The packet length that the first four bytes announce, when it lies within
// kMinRequestBytes..maxBytes; nothing otherwise (the connection is refused
// before anything is allocated for it). `header` must hold 4 bytes.
std::optional<std::size_t> AnnouncedRequestLength(std::span<const std::uint8_t> header,
                                                  std::size_t maxBytes = kMaxRequestBytes);

// Takes a whole packet apart. Refuses (returns nothing and says why in
// `error`) anything that is not exactly one well-formed packet: wrong length
// word, negative resume offset, too many fields, negative or overlong field
// lengths, fields that do not end where the key begins, or a non-zero last byte.
std::optional<ParsedRequest> ParseRequestPacket(std::span<const std::uint8_t> packet, std::string* error = nullptr);

}  // namespace torvik
