#pragma once
#include <cstddef>
#include <cstdint>

namespace torvik {

// Limits of the update-server wire, shared by the client and every server.

// Request: at most 10 fields of at most 100 bytes each.
inline constexpr std::int32_t kMaxRequestFields = 10;
inline constexpr std::int32_t kMaxFieldBytes = 100;
// The request head (length, resume offset, field count: 12 bytes) and tail
// (16-byte key, closing 0) around the field table and the field bytes.
inline constexpr std::size_t kRequestHeadBytes = 12;
inline constexpr std::size_t kRequestKeyBytes = 16;
inline constexpr std::size_t kRequestFixedBytes = kRequestHeadBytes + kRequestKeyBytes + 1;  // 29
// Smallest request packet: no fields.
inline constexpr std::size_t kMinRequestBytes = kRequestFixedBytes;
// Largest request packet a server reads. The tool sends at most 10 fields of
// at most 100 bytes (1069 bytes); anything longer is refused unread.
inline constexpr std::size_t kMaxRequestBytes = 4096;

// Reply: at most 12000 records of at most 1100 bytes, and 20,000,000 bytes in
// all over every attempt of an exchange. Shorter than 13 bytes is refused.
inline constexpr std::int32_t kMaxReplyRecords = 12000;
inline constexpr std::int32_t kMaxReplyRecordBytes = 1100;
inline constexpr std::size_t kMaxReplyTotal = 20000000;
inline constexpr std::size_t kMinReplyBytes = 13;
// Total length and record count before the record-length table.
inline constexpr std::size_t kReplyFixedHeadBytes = 8;

}  // namespace torvik
