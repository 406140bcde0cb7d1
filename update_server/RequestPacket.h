#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvik {

// Smallest request packet: length, resume offset, field count, key, closing 0.
inline constexpr std::size_t kMinRequestBytes = 29;
// Largest request packet the server reads. The tool sends at most 10 fields of
// at most 100 bytes (1069 bytes); anything longer is refused unread.
inline constexpr std::size_t kMaxRequestBytes = 4096;
inline constexpr std::size_t kMaxRequestFields = 10;
inline constexpr std::size_t kRequestKeyBytes = 16;

// A request packet taken apart.
struct ParsedRequest {
    std::uint32_t resumeOffset = 0;
    std::vector<std::vector<std::uint8_t>> fields;
    std::array<std::uint8_t, kRequestKeyBytes> key{};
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
std::optional<ParsedRequest> ParseRequestPacket(std::span<const std::uint8_t> packet,
                                                std::string* error = nullptr);

}  // namespace torvik
