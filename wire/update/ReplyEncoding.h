#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "wire/update/ServerLimits.h"

namespace torvik {

// A reply (before masking): total length, record count, the record lengths,
// then the record bytes back to back. A server may stream it: the head comes
// from the record lengths alone, the record bytes follow as they are.

// Bytes of the head of a reply of `recordCount` records: 8 + 4 x count.
constexpr std::size_t ReplyHeadBytes(std::size_t recordCount) { return kReplyFixedHeadBytes + 4 * recordCount; }

// Total length of the reply with these record lengths; nothing when it does
// not fit the 32-bit length word.
std::optional<std::uint32_t> ReplyTotalLength(std::span<const std::uint32_t> recordLengths);

// Writes the head of the reply with these record lengths into `out`, which
// holds exactly ReplyHeadBytes(recordLengths.size()) bytes. False (nothing
// written) when `out` has another size or the total does not fit 32 bits.
bool WriteReplyHead(std::span<const std::uint32_t> recordLengths, std::span<std::uint8_t> out);

// The whole reply in one buffer.
std::vector<std::uint8_t> EncodeReply(std::span<const std::vector<std::uint8_t>> records);

}  // namespace torvik
