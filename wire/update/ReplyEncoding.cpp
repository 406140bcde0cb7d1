/*
 * Lays down unmasked replies. The head is worked out from the record lengths alone, so a streaming
 * server can write it with WriteReplyHead before the record bytes; EncodeReply puts head and
 * records in one buffer.
 */
#include "wire/update/ReplyEncoding.h"

#include "wire/ByteOrder.h"

namespace torvik {

std::optional<std::uint32_t> ReplyTotalLength(std::span<const std::uint32_t> recordLengths) {
    // The sum is kept in 64 bits so that many records cannot wrap it before the 32-bit check.
    std::uint64_t total = ReplyHeadBytes(recordLengths.size());
    for (std::uint32_t length : recordLengths) total += length;
    if (total > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(total);
}

bool WriteReplyHead(std::span<const std::uint32_t> recordLengths, std::span<std::uint8_t> out) {
    if (out.size() != ReplyHeadBytes(recordLengths.size())) return false;
    const auto total = ReplyTotalLength(recordLengths);
    if (!total) return false;
    WriteLittleEndian32(out, 0, *total);
    WriteLittleEndian32(out, 4, static_cast<std::uint32_t>(recordLengths.size()));
    for (std::size_t i = 0; i < recordLengths.size(); ++i)
        WriteLittleEndian32(out, kReplyFixedHeadBytes + 4 * i, recordLengths[i]);
    return true;
}

std::vector<std::uint8_t> EncodeReply(std::span<const std::vector<std::uint8_t>> records) {
    std::vector<std::uint32_t> lengths;
    lengths.reserve(records.size());
    std::size_t total = ReplyHeadBytes(records.size());
    for (const auto& r : records) {
        lengths.push_back(static_cast<std::uint32_t>(r.size()));
        total += r.size();
    }
    // Sized to the head only, because WriteReplyHead needs `out` to be exactly that long; the
    // record bytes are appended after it.
    std::vector<std::uint8_t> reply(ReplyHeadBytes(records.size()));
    // An empty vector is returned when the total does not fit the 32-bit length word.
    if (!WriteReplyHead(lengths, reply)) return {};
    reply.reserve(total);
    for (const auto& r : records) reply.insert(reply.end(), r.begin(), r.end());
    return reply;
}

}  // namespace torvik
