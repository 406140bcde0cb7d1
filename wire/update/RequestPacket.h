#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire/update/RequestFieldSink.h"
#include "wire/update/ServerLimits.h"

namespace torvik {

// The 16-byte key of one attempt; the reply to it is masked with it.
using RequestKey = std::array<std::uint8_t, kRequestKeyBytes>;

// Where the head of a request packet keeps its words (little-endian), for
// the client that writes them and every server that reads them. The field
// lengths follow the head, then the field bytes, the key and a closing 0.
namespace request_head {
inline constexpr std::size_t kLengthAt = 0;  // the packet's length: 29 + 4n + the field lengths
inline constexpr std::size_t kResumeOffsetAt = 4;
inline constexpr std::size_t kFieldCountAt = 8;  // n
inline constexpr std::size_t kFieldLengthsAt = kRequestHeadBytes;
}  // namespace request_head

// ---- The client's end: building a packet.

// One request field as the record holds it: its bytes (`length` of them when
// it is positive) and its recorded length.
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

// The packet of the fields that `lay` gives its sink, in order: the head,
// the field lengths and bytes, room for the key and the closing 0. `lay` is
// called twice, to measure and to write, and gives the same fields each time.
RequestPacket LayRequestPacket(const std::function<void(CRequestFieldSink&)>& lay);
// The same for fields as the request record holds them; a negative length
// leaves the packet unbuilt.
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
